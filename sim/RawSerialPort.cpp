/*
 * Opens the device, sets its line mode and drops stale bytes before handing the descriptor over;
 * on failure nothing stays open and the reason goes to the caller as text.
 */
#include "RawSerialPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

std::string OpenErrorText(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such device";
    case EACCES:
    case EPERM:
        return "permission denied (is your user in the dialout group?)";
    case EBUSY:
        return "busy (another program has it open)";
    default:
        return std::strerror(error);
    }
}

bool MakeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    // cfmakeraw leaves software flow control alone; XON/XOFF bytes are frame bytes here.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // CSIZE is a mask of several bits, so it is cleared before CS8 is set.
    settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

int OpenRawSerialPort(const std::string& path, std::string& error)
{
    // O_NONBLOCK keeps open from waiting for a carrier and stays set on the returned descriptor,
    // so its user must expect EAGAIN.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = OpenErrorText(errno);
        return -1;
    }
    if (!MakeRaw(fd)) {
        // The text is made before close, which may change errno.
        error = std::string("not a serial line: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    return fd;
}

}  // namespace sim
