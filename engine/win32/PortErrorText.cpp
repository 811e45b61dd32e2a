// Win32 error numbers, as SerialDevice's Windows file captures them. The portable engine
// raises two errno values of its own (EBADF for a port used after it failed to open, ENODEV
// for a line without a port); those numbers are never a Win32 answer about a serial port, so
// they keep their POSIX meaning here.
#include "engine/PortFailureText.h"

#include <cerrno>
#include <windows.h>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

// The system's own sentence for `error`, without its closing full stop and line break.
std::string SystemText(int error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 && text ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.' || wide.back() == L' '))
        wide.pop_back();
    if (wide.empty())
        return "error " + std::to_string(error);
    return win32::WideToUtf8(wide);
}

}  // namespace

std::string PortErrorText(int error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_REMOVED:
    case ENODEV:
        return "no such port (is the adapter plugged in?)";
    // Windows answers "access denied" to a second opener of a COM port.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return "port busy (another program has it open)";
    case EBADF:
        return "the port is not open";
    case 0:
        return "cannot open the port";
    default:
        return SystemText(error);
    }
}

}  // namespace KelmorToolSet
