#include "PtyPair.h"

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

PtyPair::PtyPair()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("cannot make a pseudo-terminal pair");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    path_ = name;
    // Without an open far end, the master sees hang-ups between the engine's opens;
    // hold one open (no reading) for the pair's life.
    holder_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (holder_ >= 0) {
        termios settings{};
        if (tcgetattr(holder_, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(holder_, TCSANOW, &settings);
        }
    }
    termios settings{};
    if (tcgetattr(master_, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(master_, TCSANOW, &settings);
    }
}

void PtyPair::CloseMaster()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

PtyPair::~PtyPair()
{
    CloseMaster();
    if (holder_ >= 0)
        close(holder_);
}

}  // namespace testsupport
