// Serial ports on POSIX termios. The descriptor is non-blocking underneath so that every
// wait goes through poll() with a bound; the calls above still block up to those bounds.
#include "engine/SerialDevice.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace KelmorToolSet {
namespace SerialDevice {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReadPeriod = std::chrono::milliseconds(100);
constexpr auto kWritePerByte = std::chrono::milliseconds(10);
constexpr auto kWriteConstant = std::chrono::milliseconds(5000);

int Descriptor(Handle handle)
{
    return static_cast<int>(handle);
}

bool SpeedFor(int32_t baudRate, speed_t& speed)
{
    switch (baudRate) {
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    case 460800: speed = B460800; return true;
    case 921600: speed = B921600; return true;
    default: return false;
    }
}

// Binary frames carry 0x11, 0x13, 0x0A and 0x0D; nothing may swallow or rewrite them, so
// the line is fully raw, including the software flow control cfmakeraw() would leave on.
void MakeRaw(termios& settings)
{
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                          INPCK | IMAXBEL);
#ifdef IUCLC
    settings.c_iflag &= ~IUCLC;
#endif
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    // 8-N-1, receiver on, modem status lines ignored; hardware flow control stays as found.
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // Reads return at once with what is there; poll() supplies the 100 ms wait.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

bool WriteSettings(int fd, int32_t baudRate, bool raw, int& error)
{
    termios settings{};
    speed_t speed = B0;
    if (!SpeedFor(baudRate, speed)) {
        error = EINVAL;
        return false;
    }
    if (tcgetattr(fd, &settings) != 0) {
        error = errno;
        return false;
    }
    if (raw)
        MakeRaw(settings);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = errno;
        return false;
    }
    return true;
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
    if (!WriteSettings(fd, baudRate, true, error)) {
        Close(fd);
        return kNoHandle;
    }
    error = 0;
    return fd;
}

std::size_t ReadOnce(Handle handle, void* buffer, std::size_t count)
{
    const auto deadline = Clock::now() + kReadPeriod;
    const int fd = Descriptor(handle);
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    bool saidReady = false;
    while (total < count && handle != kNoHandle) {
        const ssize_t got = ::read(fd, bytes + total, count - total);
        if (got > 0) {
            total += static_cast<std::size_t>(got);
            saidReady = false;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // With no minimum count set, an empty queue reads as 0 bytes, like end of file; only
        // a port that poll() called readable and that then gives nothing is taken for dead
        // (an unplugged adapter, a closed peer).
        const bool empty = got == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        if (!empty || saidReady)
            break;
        if (WaitReady(fd, POLLIN, deadline) != Readiness::Ready)
            break;
        saidReady = true;
    }
    // A dead or closed port still takes its whole period, so a caller's loop never spins.
    if (total == 0)
        std::this_thread::sleep_until(deadline);
    return total;
}

void Write(Handle handle, const void* bytes, std::size_t count)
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
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitReady(fd, POLLOUT, deadline) == Readiness::Ready)
            continue;
        return;
    }
}

bool ApplyBaudRate(Handle handle, int32_t baudRate, int& error)
{
    return WriteSettings(Descriptor(handle), baudRate, false, error);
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
