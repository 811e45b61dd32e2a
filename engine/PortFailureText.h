#pragma once
// Why a port failed, in words an operator can act on. The one place such words are made:
// upgradectl, the simulated receiver and any later front end show the same text.
#include <string>

#include "engine/PortStatus.h"

namespace KelmorToolSet {

// The port's own words when it has them, else the words for its condition and error number.
std::string PortFailureText(const PortStatus& status);
// Why a port that was in use went away, for words that already say it was lost: the port's
// own words when it has them ("the connection to HOST:PORT closed"), else a guess at the cause.
std::string LostPortCause(const PortStatus& status);
// The words for an operating-system error number met opening or using a port; each platform
// has its own numbers, so each supplies this in a file of its own (posix/PortErrorText.cpp).
std::string PortErrorText(int error);

}  // namespace KelmorToolSet
