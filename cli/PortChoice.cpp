/*
 * Takes the named ports, or the discovered ones when none is named, and hands them back with their
 * labels still attached.
 */
#include "PortChoice.h"

#include <iostream>

#include "engine/PortDiscovery.h"
#include "engine/PortLabel.h"

namespace upgradectl {

std::vector<std::string> PortsOrSayWhy(const std::vector<std::string>& named)
{
    const std::vector<std::string> ports = named.empty() ? KelmorToolSet::DiscoverPorts() : named;
    if (ports.empty())
        std::cerr << "upgradectl: no serial ports found (name them with --port)\n";
    for (const std::string& spec : ports) {
        const KelmorToolSet::LabelledPort port = KelmorToolSet::SplitPortLabel(spec);
        if (port.name.empty()) {
            std::cerr << "upgradectl: port \"" << spec << "\": no port name after the label\n";
            // One bad entry drops the whole list, so a caller never works on only some of the
            // ports.
            return {};
        }
    }
    return ports;
}

}  // namespace upgradectl
