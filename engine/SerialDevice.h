#pragma once
// The few operating-system calls a serial port needs. PCCOM is written against these; each
// platform supplies them in a file of its own (posix/SerialDevice.cpp), chosen by the build.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/PortStatus.h"

namespace KelmorToolSet {
namespace SerialDevice {

using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

struct ReadResult {
    std::size_t count = 0;
    PortStatus status;  // Fine when at least the `wanted` bytes came
};

// Opens `name` for this process alone, purges it and applies 8-N-1 raw line settings at
// `baudRate`. Returns kNoHandle and the OS error number in `error` on failure.
Handle Open(const std::string& name, int32_t baudRate, int& error);
// One read of the port: takes whatever is waiting, up to `capacity` bytes, and returns once
// at least `wanted` (at most `capacity`) came or about 100 ms after it began. So a burst
// costs one call, not one per byte, and a read waits no longer than one for `wanted` alone.
// A closed, failed or hung-up port still takes the whole 100 ms, so callers never spin; it
// reads Lost when the device is gone (hang-up, EIO, ENXIO).
ReadResult ReadOnce(Handle handle, void* buffer, std::size_t wanted, std::size_t capacity);
// Writes the run, giving up after 10 ms per byte + 5000 ms (TimedOut) or when the port
// refuses it (Lost or Failed).
PortStatus Write(Handle handle, const void* bytes, std::size_t count);
// Applies a new rate to an open port; false with the OS error number when refused.
bool ApplyBaudRate(Handle handle, int32_t baudRate, int& error);
void Close(Handle handle);

}  // namespace SerialDevice
}  // namespace KelmorToolSet
