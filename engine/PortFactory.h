#pragma once
// The one place that decides what kind of port a name means: rfc2217:// and socket:// names
// are network ports, every other name a serial device of this machine.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Comm.h"

namespace KelmorToolSet {

// A new, unopened port for `name` at `baudRate`; the caller owns it.
std::shared_ptr<Comm> MakePort(const std::string& name, int32_t baudRate);

}  // namespace KelmorToolSet
