#pragma once
// Ports opened the way a station opens them, for a check before one runs (`upgradectl job
// check`): the engine's port for each name (a device, or a network port through its device
// server), opened and closed again at once. All are tried together, so a device server that
// does not answer costs its bounded wait once, not once a port.
#include <string>
#include <vector>

namespace upgradectl {

// For each port in turn: empty when it opened, else why not in the words the station shows
// ("permission denied (is your user in the dialout group?)").
std::vector<std::string> PortOpenProblems(const std::vector<std::string>& ports);

}  // namespace upgradectl
