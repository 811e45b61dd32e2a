#pragma once
// Names in the order a person expects on a line: "slot 2" before "slot 10", "/dev/ttyUSB9"
// before "/dev/ttyUSB10". Runs of digits compare by their value, everything else byte by byte.
#include <string>

namespace KelmorToolSet {

bool NaturallyBefore(const std::string& a, const std::string& b);

}  // namespace KelmorToolSet
