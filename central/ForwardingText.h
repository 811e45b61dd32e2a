#pragma once
// How every program words what waits to be forwarded.
#include <string>

#include "Forwarder.h"

namespace KelmorToolSet {

// "3 records waiting to be sent since 2026-12-15T07:16:13.123Z"; empty when none wait.
std::string WaitingText(const ForwardingStatus& status);

}  // namespace KelmorToolSet
