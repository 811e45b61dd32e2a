#pragma once
// Which ports this process has lines for. Decided once, on the first call, and fixed after.
#include <string>
#include <vector>

namespace KelmorToolSet {

// The variable that names the ports explicitly: comma-separated device paths, in line order;
// set but empty means no ports.
constexpr const char* kPortsVariable = "UPGRADETOOL_PORTS";

// The ports from `variable` when it is set (nullptr when not), else the system's ports sorted
// by PortNumber. Pure apart from listing the system's ports.
std::vector<std::string> PortsFrom(const char* variable);
// PortsFrom(getenv(kPortsVariable)), worked out on the first call; later calls return the same.
const std::vector<std::string>& DiscoverPorts();

}  // namespace KelmorToolSet
