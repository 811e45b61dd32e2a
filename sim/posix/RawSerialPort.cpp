/*
 * Opens a serial device as a raw 115200 baud line and hands the caller a descriptor to close, or
 * -1 with the reason in error.
 */
#include "sim/RawSerialPort.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "engine/PortFailureText.h"
#include "engine/posix/RawLine.h"

namespace sim {

int OpenRawSerialPort(const std::string& path, std::string& error)
{
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open from
    // waiting for carrier.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = KelmorToolSet::PortErrorText(errno);
        return -1;
    }
    // A receiver's UART has no hardware flow control.
    int failure = 0;
    if (!KelmorToolSet::posix::MakeRawLine(fd, 115200, KelmorToolSet::posix::HardwareFlow::Off, failure)) {
        error = "not a serial line: " + KelmorToolSet::PortErrorText(failure);
        close(fd);
        return -1;
    }
    // Drops bytes queued in either direction before the line was set up.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

void CloseRawSerialPort(int fd)
{
    if (fd >= 0)
        close(fd);
}

}  // namespace sim
