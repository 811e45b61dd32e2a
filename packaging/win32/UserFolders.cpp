// Where an installed program keeps its working files on Windows: the user's local
// application data folder; settings for every user under the common application data folder.
#include "packaging/UserFolders.h"

#include <windows.h>

#include <cstdlib>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

std::string FolderFromEnvironment(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return value && *value ? win32::WideToUtf8(value) : std::string();
}

}  // namespace

bool IsWritableDirectory(const std::string& dir)
{
    const std::wstring path = win32::Utf8ToWide(dir.empty() ? "." : dir);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    // The folder's rights decide, not its read-only attribute (which folders ignore): try.
    wchar_t probe[MAX_PATH];
    if (GetTempFileNameW(path.c_str(), L"upg", 0, probe) == 0)
        return false;
    DeleteFileW(probe);
    return true;
}

std::string UserDataFolder()
{
    return FolderFromEnvironment(L"LOCALAPPDATA");
}

std::string SystemConfigFolder()
{
    const std::string common = FolderFromEnvironment(L"ProgramData");
    return common.empty() ? std::string() : common + "\\upgradetool";
}

}  // namespace KelmorToolSet
