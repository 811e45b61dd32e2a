#pragma once
// A new private folder for a command's scratch files.
#include <string>

namespace upgradectl {

// Makes a new folder named after `prefix` in the system's temporary place; empty when none
// could be made. The caller removes it.
std::string MakeTempDirectory(const std::string& prefix);

}  // namespace upgradectl
