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
    PortStatus status;  // Fine when all `count` asked for came
};

// Opens `name` for this process alone, purges it and applies 8-N-1 raw line settings at
// `baudRate`. Returns kNoHandle and the OS error number in `error` on failure.
Handle Open(const std::string& name, int32_t baudRate, int& error);
// One read of the port: returns when `count` bytes came or about 100 ms after it began.
// A closed, failed or hung-up port still takes the whole 100 ms, so callers never spin; it
// reads Lost when the device is gone (hang-up, EIO, ENXIO).
ReadResult ReadOnce(Handle handle, void* buffer, std::size_t count);
// Writes the run, giving up after 10 ms per byte + 5000 ms (TimedOut) or when the port
// refuses it (Lost or Failed).
PortStatus Write(Handle handle, const void* bytes, std::size_t count);
// Applies a new rate to an open port; false with the OS error number when refused.
bool ApplyBaudRate(Handle handle, int32_t baudRate, int& error);
void Close(Handle handle);

}  // namespace SerialDevice
}  // namespace KelmorToolSet
