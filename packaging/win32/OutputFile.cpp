// CREATE_NEW makes a file that is new, whatever was planted (a link or junction included);
// MoveFileExW with MOVEFILE_REPLACE_EXISTING then replaces the entry at the output's name
// and writes through no link there. The new file takes the folder's inherited access list.
#include "../OutputFile.h"

#include <algorithm>
#include <random>
#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

constexpr int kNameTries = 16;

std::string RandomSuffix()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string text = ".part-";
    for (int i = 0; i < 8; ++i)
        text += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return text;
}

// A new file beside `path`; `made` takes its name.
HANDLE CreateBeside(const std::string& path, std::string& made)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        made = path + RandomSuffix();
        const HANDLE file = CreateFileW(win32::Utf8ToWide(made).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, const ByteBuffer& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

bool ReplaceWithNewFile(const std::string& path, const ByteBuffer& bytes)
{
    std::string made;
    const HANDLE file = CreateBeside(path, made);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool written = WriteAll(file, bytes);
    const std::wstring from = win32::Utf8ToWide(made);
    if (!CloseHandle(file) || !written ||
        !MoveFileExW(from.c_str(), win32::Utf8ToWide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(from.c_str());
        return false;
    }
    return true;
}

}  // namespace KelmorToolSet
