// CREATE_NEW refuses any name that is taken, a symbolic link or junction included. The
// user's temporary folder is inside the profile, whose access list keeps other users out, and
// a new file inherits it: no mode of its own is set.
#include "../PrivateFile.h"

#include <algorithm>
#include <random>
#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace {

constexpr int kNameTries = 16;

HANDLE CreateExclusively(const std::string& path)
{
    return CreateFileW(KelmorToolSet::win32::Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string RandomCharacters(std::size_t count)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return text;
}

// "folder\name-XXXXXX.ext" under a few random names; `path` takes the one made.
HANDLE CreateUnguessable(const std::string& folder, const std::string& name, std::string& path)
{
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        path = folder + "\\" + name.substr(0, dot) + "-" + RandomCharacters(6) + extension;
        const HANDLE file = CreateExclusively(path);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, const std::string& content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

std::string WriteNewPrivateFile(const std::string& folder, const std::string& name, const std::string& content)
{
    std::string path = folder + "\\" + name;
    HANDLE file = CreateExclusively(path);
    if (file == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS))
        file = CreateUnguessable(folder, name, path);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    const bool written = WriteAll(file, content);
    if (!CloseHandle(file) || !written) {
        DeleteFileW(KelmorToolSet::win32::Utf8ToWide(path).c_str());
        return std::string();
    }
    return path;
}
