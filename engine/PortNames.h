#pragma once
// Pure rules for port names: the order lines get, the form a name is opened under, and the
// list a front end or the environment gives. No I/O here.
#include <cstdint>
#include <string>
#include <vector>

namespace KelmorToolSet {

// A COM name: "COM" (any case) with a decimal number right after it, as COM3 or COM10.
bool IsComName(const std::string& name);
// The number a port sorts by: for a COM name the number after its first three characters,
// otherwise the decimal number at the end of the name (ttyS10 -> 10); 0 when there is none.
// Numbers too large for 32 bits count as the largest.
uint32_t PortNumber(const std::string& name);
// Ascending by PortNumber, equal numbers by name.
void SortPortNames(std::vector<std::string>& names);
// The name the port is opened under: a COM name numbered above 9 needs the "\\.\" prefix.
std::string ComOpenName(const std::string& name);
// A comma-separated list of device paths, in the order given; empty pieces are skipped.
std::vector<std::string> SplitPortList(const std::string& list);

}  // namespace KelmorToolSet
