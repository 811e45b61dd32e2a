#pragma once
// Which ports a command works on: those named with --port, else every port found.
#include <string>
#include <vector>

namespace upgradectl {

// Empty, after telling the user why, when there is none.
std::vector<std::string> PortsOrSayWhy(const std::vector<std::string>& named);

}  // namespace upgradectl
