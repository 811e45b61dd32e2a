#pragma once
// The command line as UTF-8 texts, argument 0 included: every path inside upgradectl is
// UTF-8. Each platform reads it in a file of its own (posix/ProgramArguments.cpp).
#include <string>
#include <vector>

namespace upgradectl {

// `argv` as given to main; a platform whose main gets another encoding asks the system.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace upgradectl
