#pragma once
// Starts a program for a figure of its own, its standard output thrown away.
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// `words[0]` is the program's path. Throws std::runtime_error when it cannot start.
pid_t SpawnQuiet(std::vector<std::string> words);
// "--port A --port B ..." for a command line.
std::vector<std::string> PortArguments(const std::vector<std::string>& ports);

}  // namespace bench
