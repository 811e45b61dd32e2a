// What Windows' device manager knows of a COM port: the device whose "PortName" is that
// COM name gives its friendly name, maker, and for a USB adapter its VID:PID and serial
// (the last part of a USB device's instance path, when the maker gave it one).
#include "../PortDetails.h"

#include <cwctype>
#include <windows.h>
#include <setupapi.h>

#include "upgradefile/win32/WideText.h"

namespace upgradectl {

namespace {

using KelmorToolSet::win32::Utf8ToWide;
using KelmorToolSet::win32::WideToUtf8;

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

std::wstring PortNameOf(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return std::wstring();
    wchar_t name[64] = {};
    DWORD bytes = sizeof name - sizeof name[0];
    DWORD type = 0;
    const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes) ==
                          ERROR_SUCCESS && type == REG_SZ;
    RegCloseKey(key);
    return read ? std::wstring(name) : std::wstring();
}

std::string Property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property)
{
    wchar_t text[512] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr, reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof text[0], nullptr))
        return std::string();
    return WideToUtf8(text);
}

// "USB\VID_0403&PID_6001\A50285BI" -> "0403:6001" and the serial "A50285BI".
void ReadUsbIdentity(HDEVINFO devices, SP_DEVINFO_DATA& device, PortDetails& details)
{
    wchar_t id[512] = {};
    if (!SetupDiGetDeviceInstanceIdW(devices, &device, id, sizeof id / sizeof id[0] - 1, nullptr))
        return;
    const std::wstring instance = Upper(id);
    const std::size_t vid = instance.find(L"VID_");
    const std::size_t pid = instance.find(L"PID_");
    if (instance.rfind(L"USB\\", 0) != 0 || vid == std::wstring::npos || pid == std::wstring::npos)
        return;
    details.vidPid = WideToUtf8(instance.substr(vid + 4, 4) + L":" + instance.substr(pid + 4, 4));
    for (char& c : details.vidPid)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t last = instance.rfind(L'\\');
    const std::wstring serial = std::wstring(id).substr(last + 1);
    // Windows invents "5&1A2B3C&0&2"-style ids for adapters without a serial of their own.
    if (serial.find(L'&') == std::wstring::npos)
        details.serialNumber = WideToUtf8(serial);
}

}  // namespace

PortDetails DescribePort(const std::string& device)
{
    PortDetails details;
    const std::wstring wanted = Upper(Utf8ToWide(device));
    HDEVINFO devices = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return details;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &info); ++index) {
        if (Upper(PortNameOf(devices, info)) != wanted)
            continue;
        details.description = Property(devices, info, SPDRP_FRIENDLYNAME);
        details.manufacturer = Property(devices, info, SPDRP_MFG);
        ReadUsbIdentity(devices, info, details);
        break;
    }
    SetupDiDestroyDeviceInfoList(devices);
    return details;
}

}  // namespace upgradectl
