// A process's creation time tells it apart from a later one that got the same id.
#include "../SystemIdentity.h"

#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

// Creation time in 100 ns steps since 1601, as text; empty when the process cannot be asked.
std::string StartMarker(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    const unsigned long long ticks = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return std::to_string(ticks);
}

}  // namespace

std::string HostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length) || length == 0)
        return "localhost";
    return win32::WideToUtf8(std::wstring(name, length));
}

ProcessIdentity ThisProcess()
{
    ProcessIdentity self;
    self.pid = static_cast<int64_t>(GetCurrentProcessId());
    self.startMarker = StartMarker(GetCurrentProcess());
    return self;
}

bool ProcessStillRuns(const ProcessIdentity& process)
{
    if (process.pid <= 0 || process.pid > 0xFFFFFFFFLL)
        return false;
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.pid));
    if (!handle)
        return GetLastError() == ERROR_ACCESS_DENIED;  // it exists, but belongs to someone else
    DWORD code = 0;
    bool runs = GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    if (runs && !process.startMarker.empty())
        runs = StartMarker(handle) == process.startMarker;
    CloseHandle(handle);
    return runs;
}

}  // namespace KelmorToolSet
