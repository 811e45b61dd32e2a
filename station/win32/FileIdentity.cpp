// The file's handle, opened for its attributes alone and shared with every other user, so a
// look never stands in the way of whoever replaces the file. The change time comes from
// FILE_BASIC_INFO: NTFS keeps it apart from the last write.
#include "../FileIdentity.h"

#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

int64_t Ticks(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

FileIdentity IdentityOf(const std::string& path)
{
    FileIdentity identity;
    const HANDLE file = CreateFileW(win32::Utf8ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const bool known = GetFileInformationByHandle(file, &info) &&
                       GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(file);
    if (!known)
        return identity;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // 100-nanosecond ticks since 1601.
    identity.modified = Ticks(info.ftLastWriteTime);
    identity.changed = basic.ChangeTime.QuadPart;
    return identity;
}

}  // namespace KelmorToolSet
