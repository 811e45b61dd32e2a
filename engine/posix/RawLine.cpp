#include "engine/posix/RawLine.h"

#include <cerrno>
#include <termios.h>

namespace KelmorToolSet {
namespace posix {

namespace {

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
void MakeRaw(termios& settings, HardwareFlow flow)
{
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                          INPCK | IMAXBEL);
#ifdef IUCLC
    settings.c_iflag &= ~IUCLC;
#endif
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    if (flow == HardwareFlow::Off)
        settings.c_cflag &= ~CRTSCTS;
    // Every user reads a non-blocking descriptor and waits in poll(). With a minimum of one
    // byte an empty queue reads as "try again" and only a hung-up line as end of file.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

bool Apply(int fd, int32_t baudRate, const HardwareFlow* rawWith, int& error)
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
    if (rawWith)
        MakeRaw(settings, *rawWith);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace

bool MakeRawLine(int fd, int32_t baudRate, HardwareFlow flow, int& error)
{
    return Apply(fd, baudRate, &flow, error);
}

bool SetLineRate(int fd, int32_t baudRate, int& error)
{
    return Apply(fd, baudRate, nullptr, error);
}

}  // namespace posix
}  // namespace KelmorToolSet
