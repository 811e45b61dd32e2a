#include "../VirtualCable.h"

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace upgradectl {

namespace {

void MakeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return;
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace

VirtualCable::VirtualCable()
{
    receiverEnd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (receiverEnd_ < 0 || grantpt(receiverEnd_) != 0 || unlockpt(receiverEnd_) != 0 ||
        ptsname_r(receiverEnd_, name, sizeof name) != 0) {
        if (receiverEnd_ >= 0)
            close(receiverEnd_);
        throw std::runtime_error("cannot make a pseudo-terminal pair");
    }
    devicePath_ = name;
    keepOpen_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keepOpen_ >= 0)
        MakeRaw(keepOpen_);
    MakeRaw(receiverEnd_);
}

VirtualCable::~VirtualCable()
{
    if (keepOpen_ >= 0)
        close(keepOpen_);
    if (receiverEnd_ >= 0)
        close(receiverEnd_);
}

}  // namespace upgradectl
