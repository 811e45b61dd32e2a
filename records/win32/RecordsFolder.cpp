// The user's local application data folder: per user and per PC, as records of this PC's
// ports belong, and never the program's own folder, which an installation cannot write.
// Windows protects files by access lists, inherited from the folder a file is made in: the
// user's own profile keeps other users out, so nothing here sets modes.
#include "../RecordsFolder.h"

#include <cstdlib>
#include <filesystem>
#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

std::string DefaultRecordsFolder()
{
    const wchar_t* data = _wgetenv(L"LOCALAPPDATA");
    if (!data || *data == L'\0')
        return std::string();
    return win32::WideToUtf8(data) + "\\upgradetool";
}

std::error_code MakePrivateFolders(const std::string& folder, bool& existed)
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::u8path(folder);
    existed = std::filesystem::exists(path, error);
    if (!existed)
        std::filesystem::create_directories(path, error);
    if (!error && !std::filesystem::is_directory(path, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    return error;
}

std::error_code MakePrivateFile(const std::string& path)
{
    // CREATE_NEW fails on any name that is taken, a symbolic link included.
    const HANDLE file = CreateFileW(win32::Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return {};
    return std::error_code(static_cast<int>(error), std::system_category());
}

std::string OpenToOthers(const std::string&)
{
    return std::string();
}

}  // namespace KelmorToolSet
