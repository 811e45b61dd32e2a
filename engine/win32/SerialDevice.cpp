// Serial ports on the Win32 communications API. The handle is synchronous; the device's own
// time-outs (COMMTIMEOUTS) bound every read and write, so no call here waits longer than the
// engine's read period or write bound.
#include "engine/SerialDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <windows.h>

#include "engine/PortNames.h"
#include "engine/ReadTiming.h"
#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {
namespace SerialDevice {

namespace {

using Clock = std::chrono::steady_clock;

// Driver queues large enough for the biggest frame either way.
constexpr DWORD kQueueSize = 16384;

HANDLE Native(Handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

int ErrorNumber(DWORD error)
{
    return static_cast<int>(error);
}

// What a USB adapter's driver answers once the adapter has been pulled out; "not ready" is
// what a port whose far end has gone answers under Wine, and "general failure" what some
// adapters' drivers give on removal.
bool MeansLost(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED ||
           error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_NOT_READY || error == ERROR_GEN_FAILURE;
}

// Takes the error the I/O call left and clears the port's error state: after a framing or
// overrun error the driver refuses further I/O until it is cleared.
PortStatus StatusAfterFailure(HANDLE port)
{
    const DWORD error = GetLastError();
    DWORD errors = 0;
    ClearCommError(port, &errors, nullptr);
    return {MeansLost(error) ? PortCondition::Lost : PortCondition::Failed, ErrorNumber(error), {}};
}

// A read that brought nothing: some drivers keep answering such reads after their device
// has gone, so the port's own state tells a quiet line from a lost one.
PortStatus StatusOfQuietPort(HANDLE port)
{
    DWORD errors = 0;
    if (!ClearCommError(port, &errors, nullptr)) {
        const DWORD error = GetLastError();
        if (MeansLost(error))
            return {PortCondition::Lost, ErrorNumber(error), {}};
    }
    return {PortCondition::TimedOut, 0, {}};
}

// Rate and 8-N-1 only: hardware flow control stays as the driver and cable were set up.
// Software flow control, error characters and null stripping would alter binary frames.
bool ApplyLineSettings(HANDLE port, int32_t baudRate)
{
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(port, &settings))
        return false;
    settings.BaudRate = static_cast<DWORD>(baudRate);
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    return SetCommState(port, &settings) != 0;
}

// A read returns when all asked for came or one read period after it began; a write gives
// up after the engine's per-byte and constant bounds.
bool ApplyTimeouts(HANDLE port)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(kReadAttemptPeriod.count());
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(kWritePerByte.count());
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteConstant.count());
    return SetCommTimeouts(port, &timeouts) != 0;
}

bool Prepare(HANDLE port, int32_t baudRate)
{
    return SetupComm(port, kQueueSize, kQueueSize) && ApplyLineSettings(port, baudRate) && ApplyTimeouts(port) &&
           PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
}

}  // namespace

Handle Open(const std::string& name, int32_t baudRate, int& error)
{
    // No sharing: the port belongs to this handle alone until Close.
    const HANDLE port = CreateFileW(win32::Utf8ToWide(ComOpenName(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = ErrorNumber(GetLastError());
        return kNoHandle;
    }
    if (!Prepare(port, baudRate)) {
        error = ErrorNumber(GetLastError());
        CloseHandle(port);
        return kNoHandle;
    }
    error = 0;
    return reinterpret_cast<Handle>(port);
}

// What a read asks the driver for: all that waits in its queue up to `capacity`, and never
// less than `wanted`, which it then waits for (its time-out bounds the wait).
DWORD ReadSize(HANDLE port, std::size_t wanted, std::size_t capacity)
{
    COMSTAT state{};
    DWORD errors = 0;
    const std::size_t waiting = ClearCommError(port, &errors, &state) ? state.cbInQue : 0;
    return static_cast<DWORD>(std::min(capacity, std::max(wanted, waiting)));
}

ReadResult ReadOnce(Handle handle, void* buffer, std::size_t wanted, std::size_t capacity)
{
    const auto deadline = Clock::now() + kReadAttemptPeriod;
    wanted = std::min(wanted, capacity);
    ReadResult result;
    DWORD got = 0;
    if (handle == kNoHandle)
        result.status = {PortCondition::Failed, ErrorNumber(ERROR_INVALID_HANDLE), {}};
    else if (!ReadFile(Native(handle), buffer, ReadSize(Native(handle), wanted, capacity), &got, nullptr))
        result.status = StatusAfterFailure(Native(handle));
    else if (got == 0)
        result.status = StatusOfQuietPort(Native(handle));
    else if (got < wanted)
        result.status = {PortCondition::TimedOut, 0, {}};
    result.count = got;
    // A failed or gone port, or a driver that returns early with nothing, still takes the
    // whole period, so a caller's loop never spins.
    if (result.count == 0)
        std::this_thread::sleep_until(deadline);
    return result;
}

PortStatus Write(Handle handle, const void* bytes, std::size_t count)
{
    const auto deadline = Clock::now() + kWriteConstant + kWritePerByte * count;
    const auto* next = static_cast<const unsigned char*>(bytes);
    std::size_t left = count;
    while (left > 0) {
        DWORD sent = 0;
        if (!WriteFile(Native(handle), next, static_cast<DWORD>(left), &sent, nullptr))
            return StatusAfterFailure(Native(handle));
        // The device's write time-out ended the call: the line takes nothing more.
        if (sent == 0 || Clock::now() >= deadline)
            return sent == left ? PortStatus{} : PortStatus{PortCondition::TimedOut, 0, {}};
        next += sent;
        left -= sent;
    }
    return {};
}

bool ApplyBaudRate(Handle handle, int32_t baudRate, int& error)
{
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(Native(handle), &settings)) {
        error = ErrorNumber(GetLastError());
        return false;
    }
    settings.BaudRate = static_cast<DWORD>(baudRate);
    if (!SetCommState(Native(handle), &settings)) {
        error = ErrorNumber(GetLastError());
        return false;
    }
    return true;
}

void Close(Handle handle)
{
    if (handle != kNoHandle)
        CloseHandle(Native(handle));
}

}  // namespace SerialDevice
}  // namespace KelmorToolSet
