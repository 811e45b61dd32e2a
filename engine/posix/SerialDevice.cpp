// Serial ports on POSIX termios. The descriptor is non-blocking underneath so that every
// wait goes through poll() with a bound; the calls above still block up to those bounds.
#include "engine/SerialDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "engine/ReadTiming.h"
#include "engine/posix/RawLine.h"

namespace KelmorToolSet {
namespace SerialDevice {

namespace {

using Clock = std::chrono::steady_clock;

int Descriptor(Handle handle)
{
    return static_cast<int>(handle);
}

// Errors that mean the device itself is gone (an unplugged adapter, a closed far end).
bool MeansLost(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE;
}

PortStatus StatusOfError(int error)
{
    return {MeansLost(error) ? PortCondition::Lost : PortCondition::Failed, error, {}};
}

PortStatus LostStatus()
{
    return {PortCondition::Lost, 0, {}};
}

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
    return left > 0 ? static_cast<int>(left) : 0;
}

enum class Readiness { Ready, TimedOut, Dead };

// Waits until the descriptor is ready for `events` or the deadline passes. Dead when the port
// reports only an error or a hang-up.
Readiness WaitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const int left = MillisecondsUntil(deadline);
        if (left == 0)
            return Readiness::TimedOut;
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Readiness::TimedOut;
        return ready > 0 && (watch.revents & events) != 0 ? Readiness::Ready : Readiness::Dead;
    }
}

}  // namespace

Handle Open(const std::string& name, int32_t baudRate, int& error)
{
    // O_NONBLOCK also keeps open() from waiting for a modem's carrier.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return kNoHandle;
    }
    // The lock keeps a second port object (even one running as root) off the device;
    // TIOCEXCL keeps out other programs that do not take the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::close(fd);
        return kNoHandle;
    }
    ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    // A PC's port keeps the hardware flow control its driver and cable were set up with.
    if (!posix::MakeRawLine(fd, baudRate, posix::HardwareFlow::AsFound, error)) {
        Close(fd);
        return kNoHandle;
    }
    error = 0;
    return fd;
}

ReadResult ReadOnce(Handle handle, void* buffer, std::size_t wanted, std::size_t capacity)
{
    const auto deadline = Clock::now() + kReadAttemptPeriod;
    const int fd = Descriptor(handle);
    auto* bytes = static_cast<unsigned char*>(buffer);
    wanted = std::min(wanted, capacity);
    ReadResult result;
    result.status = handle == kNoHandle ? PortStatus{PortCondition::Failed, EBADF, {}} : PortStatus{};
    bool saidReady = false;
    while (result.count < wanted && handle != kNoHandle) {
        const ssize_t got = ::read(fd, bytes + result.count, capacity - result.count);
        if (got > 0) {
            result.count += static_cast<std::size_t>(got);
            saidReady = false;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // An empty queue says "try again"; a port that poll() called readable and that then
        // gives nothing, or end of file, is taken for dead (an unplugged adapter, a closed peer).
        // A zero read is waited on once all the same: a driver may report an empty queue so.
        const bool empty = got == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        if (!empty) {
            result.status = StatusOfError(errno);
            break;
        }
        if (saidReady) {
            result.status = LostStatus();
            break;
        }
        const Readiness readiness = WaitReady(fd, POLLIN, deadline);
        if (readiness != Readiness::Ready) {
            result.status = readiness == Readiness::Dead ? LostStatus() : PortStatus{PortCondition::TimedOut, 0, {}};
            break;
        }
        saidReady = true;
    }
    // A dead or closed port still takes its whole period, so a caller's loop never spins.
    if (result.count == 0)
        std::this_thread::sleep_until(deadline);
    return result;
}

PortStatus Write(Handle handle, const void* bytes, std::size_t count)
{
    const auto deadline = Clock::now() + kWriteConstant + kWritePerByte * count;
    const int fd = Descriptor(handle);
    const auto* next = static_cast<const unsigned char*>(bytes);
    std::size_t left = count;
    while (left > 0) {
        const ssize_t sent = ::write(fd, next, left);
        if (sent > 0) {
            next += sent;
            left -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return StatusOfError(errno);
        switch (WaitReady(fd, POLLOUT, deadline)) {
        case Readiness::Ready: continue;
        case Readiness::Dead: return LostStatus();
        case Readiness::TimedOut: return {PortCondition::TimedOut, 0, {}};
        }
    }
    return {};
}

bool ApplyBaudRate(Handle handle, int32_t baudRate, int& error)
{
    return posix::SetLineRate(Descriptor(handle), baudRate, error);
}

void Close(Handle handle)
{
    const int fd = Descriptor(handle);
    // The exclusive flag belongs to the terminal, not to this descriptor: it would outlive us
    // while anyone else keeps the device open, and lock out the next port object.
    ioctl(fd, TIOCNXCL);
    ::close(fd);
}

}  // namespace SerialDevice
}  // namespace KelmorToolSet
