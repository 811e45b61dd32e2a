/*
 * Picks the port class by the name's prefix alone, so a malformed network name still becomes a
 * NetworkPort.
 */
#include "PortFactory.h"

#include "engine/NetworkPort.h"
#include "engine/NetworkPortName.h"
#include "engine/PCCOM.h"

namespace KelmorToolSet {

std::shared_ptr<Comm> MakePort(const std::string& name, int32_t baudRate)
{
    if (IsNetworkPortName(name))
        return std::make_shared<NetworkPort>(baudRate, name);
    return std::make_shared<PCCOM>(baudRate, name);
}

}  // namespace KelmorToolSet
