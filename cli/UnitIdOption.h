#pragma once
// --unit-id REGEX: how send and station read each unit's own id from what its receiver prints.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

namespace KelmorToolSet {
class UnitIdPattern;
}

namespace upgradectl {

// A pattern that does not compile is refused while the command line is read, with the reason.
void AddUnitIdOption(CLI::App& command, std::string& pattern);
// The compiled pattern; empty when none was given.
std::shared_ptr<const KelmorToolSet::UnitIdPattern> UnitIdPatternOf(const std::string& pattern);

}  // namespace upgradectl
