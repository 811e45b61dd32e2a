#pragma once
// The machine's load, printed beside the figures: the bench machine is shared, and timing
// figures mean little without it.
#include <string>

namespace bench {

// "load average 1.02 0.87 0.55 (1, 5, 15 min), 2 cores", or what could be read of it.
std::string MachineLoad();

}  // namespace bench
