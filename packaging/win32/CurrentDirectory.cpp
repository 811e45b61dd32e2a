// Windows names the running program's file itself, so argument 0 (which may be a bare name
// found on PATH, or a short 8.3 form) is not needed to find the program's folder.
#include "packaging/FindAppDirectory.h"

#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace {

// Doubles the buffer until the whole name fits (long paths exceed MAX_PATH).
std::wstring ModuleFileName()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &name[0], static_cast<DWORD>(name.size()));
        if (length == 0)
            return std::wstring();
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

}  // namespace

std::string CurrentDirectory()
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return std::string();
    std::wstring directory(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, &directory[0]);
    directory.resize(length < size ? length : 0);
    return KelmorToolSet::win32::WideToUtf8(directory);
}

std::string ProgramDirectory(const std::string& /*programPath*/)
{
    const std::wstring file = ModuleFileName();
    const std::size_t separator = file.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::string() : KelmorToolSet::win32::WideToUtf8(file.substr(0, separator));
}
