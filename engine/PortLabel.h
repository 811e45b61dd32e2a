#pragma once
// A port may carry a label, the name of the fixture slot it serves: "slot 3=/dev/ttyUSB2".
// The part before the first '=' is a label when it holds no '/' and no ':', so a network
// port's options ("rfc2217://host:4001?x=y") and a device path stay port names as they are.
#include <string>

namespace KelmorToolSet {

struct LabelledPort {
    std::string label;  // empty: the port has none
    std::string name;   // the port as the system or the network names it
};

LabelledPort SplitPortLabel(const std::string& spec);

}  // namespace KelmorToolSet
