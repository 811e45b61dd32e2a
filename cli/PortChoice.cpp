#include "PortChoice.h"

#include <iostream>

#include "engine/PortDiscovery.h"

namespace upgradectl {

std::vector<std::string> PortsOrSayWhy(const std::vector<std::string>& named)
{
    const std::vector<std::string> ports = named.empty() ? KelmorToolSet::DiscoverPorts() : named;
    if (ports.empty())
        std::cerr << "upgradectl: no serial ports found (name them with --port)\n";
    return ports;
}

}  // namespace upgradectl
