#pragma once
// The serial ports the operating system knows of, unsorted. Each platform lists them in a
// file of its own (posix/SystemSerialPorts.cpp). Empty when none can be listed.
#include <string>
#include <vector>

namespace KelmorToolSet {

std::vector<std::string> ListSystemSerialPorts();

}  // namespace KelmorToolSet
