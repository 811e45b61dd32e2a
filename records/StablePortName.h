#pragma once
// The name a record gives a port: the link under /dev/serial/by-path that points at the
// device when there is one (it follows the USB socket, so a fixture slot keeps its name when
// adapters are plugged in another order), else the name as given. Names that are not device
// paths (rfc2217://host:port, COM3) come back unchanged. The platform answers in a file of
// its own (posix/StablePortName.cpp).
#include <string>

namespace KelmorToolSet {

// `linkFolder` is where the platform keeps such links; tests point it elsewhere.
std::string StablePortName(const std::string& name, const std::string& linkFolder = "/dev/serial/by-path");

}  // namespace KelmorToolSet
