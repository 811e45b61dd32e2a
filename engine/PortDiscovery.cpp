/*
 * Settles the port list once per process: names from the variable keep their given order, and only
 * the system's own list is sorted.
 */
#include "PortDiscovery.h"

#include <cstdlib>

#include "engine/PortNames.h"
#include "engine/SystemSerialPorts.h"

namespace KelmorToolSet {

std::vector<std::string> PortsFrom(const char* variable)
{
    if (variable != nullptr)
        return SplitPortList(variable);
    std::vector<std::string> names = ListSystemSerialPorts();
    SortPortNames(names);
    return names;
}

const std::vector<std::string>& DiscoverPorts()
{
    static const std::vector<std::string> ports = PortsFrom(std::getenv(kPortsVariable));
    return ports;
}

}  // namespace KelmorToolSet
