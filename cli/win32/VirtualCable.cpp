// Windows has no pseudo-terminals, so the demo cannot join the engine to a simulated
// receiver inside one process. The simulated receiver runs on Linux and reaches a Windows
// PC through a real cable (or through Wine's COM mapping of a pseudo-terminal).
#include "../VirtualCable.h"

#include <stdexcept>

namespace upgradectl {

VirtualCable::VirtualCable()
{
    throw std::runtime_error(
        "the demo is not available on Windows (it needs a pseudo-terminal pair); run receiver-sim on Linux "
        "at the far end of a serial cable and use upgradectl send");
}

VirtualCable::~VirtualCable() = default;

}  // namespace upgradectl
