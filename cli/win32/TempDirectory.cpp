// In the user's Temp folder. CreateDirectoryW fails on an existing name, so a new random
// suffix is tried until one is free.
#include "../TempDirectory.h"

#include <cstdio>
#include <random>
#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace upgradectl {

std::string MakeTempDirectory(const std::string& prefix)
{
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH)
        return std::string();
    const std::string folder = KelmorToolSet::win32::WideToUtf8(std::wstring(base, length));
    std::mt19937 random(std::random_device{}() ^ GetCurrentProcessId() ^ GetTickCount());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
        const std::string candidate = folder + prefix + suffix;
        if (CreateDirectoryW(KelmorToolSet::win32::Utf8ToWide(candidate).c_str(), nullptr))
            return candidate;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::string();
    }
    return std::string();
}

}  // namespace upgradectl
