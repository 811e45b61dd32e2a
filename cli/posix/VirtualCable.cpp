/*
 * Creates a pseudo-terminal pair to stand in for a serial cable: receiverEnd_ is the master, and
 * devicePath_ names the slave, which can be opened like a serial device.
 */
#include "../VirtualCable.h"

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

#include "engine/posix/RawLine.h"

namespace upgradectl {

namespace {

// Both ends carry binary frames; a pseudo-terminal has no flow control of its own.
void MakeRaw(int fd)
{
    int ignored = 0;
    KelmorToolSet::posix::MakeRawLine(fd, 115200, KelmorToolSet::posix::HardwareFlow::Off, ignored);
}

}  // namespace

VirtualCable::VirtualCable()
{
    receiverEnd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (receiverEnd_ < 0 || grantpt(receiverEnd_) != 0 || unlockpt(receiverEnd_) != 0 ||
        ptsname_r(receiverEnd_, name, sizeof name) != 0) {
        // The destructor does not run when a constructor throws, so the master is closed here.
        if (receiverEnd_ >= 0)
            close(receiverEnd_);
        throw std::runtime_error("cannot make a pseudo-terminal pair");
    }
    devicePath_ = name;
    // Linux fails reads of the master with EIO once the last slave descriptor closes; holding one
    // keeps the pair usable between openers.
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
