/*
 * Compiles the --unit-id pattern twice: once while the command line is parsed, only to accept or
 * refuse it, and once more to give the caller the object to use.
 */
#include "UnitIdOption.h"

#include "station/UnitIdPattern.h"

namespace upgradectl {

using namespace KelmorToolSet;

void AddUnitIdOption(CLI::App& command, std::string& pattern)
{
    command
        .add_option("--unit-id", pattern,
                    "pattern that finds the unit's own id in what its receiver prints (the first group, "
                    "else the whole match)")
        ->check(
            [](const std::string& text) -> std::string {
                // CLI11 takes an empty string as acceptance and any other as the error to show.
                std::string error;
                return UnitIdPattern::Compile(text, error) ? std::string() : "the pattern does not compile: " + error;
            },
            "REGEX");
}

std::shared_ptr<const UnitIdPattern> UnitIdPatternOf(const std::string& pattern)
{
    if (pattern.empty())
        return nullptr;
    // The reason is dropped here, as the option's check has already reported it.
    std::string error;
    return UnitIdPattern::Compile(pattern, error);
}

}  // namespace upgradectl
