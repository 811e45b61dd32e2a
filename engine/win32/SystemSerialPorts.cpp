// The ports Windows knows: every value under HARDWARE\DEVICEMAP\SERIALCOMM holds one COM
// name (the value names are the drivers' device objects, not wanted here).
#include "engine/SystemSerialPorts.h"

#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

constexpr DWORD kLongestName = 256;

std::vector<std::string> ValuesOf(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[kLongestName];
        DWORD valueNameLength = kLongestName;
        wchar_t data[kLongestName] = {};
        DWORD dataBytes = sizeof data - sizeof data[0];  // room for a terminator the data may lack
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataBytes);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const std::wstring name(data, dataBytes / sizeof data[0]);
        const std::string utf8 = win32::WideToUtf8(name.substr(0, name.find(L'\0')));
        if (!utf8.empty())
            names.push_back(utf8);
    }
    return names;
}

}  // namespace

std::vector<std::string> ListSystemSerialPorts()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> names = ValuesOf(key);
    RegCloseKey(key);
    return names;
}

}  // namespace KelmorToolSet
