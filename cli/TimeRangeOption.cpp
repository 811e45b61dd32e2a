/*
 * Registers --since and --until as plain texts, then parses them into the two bounds of a
 * RecordFilter. The options write into the caller's TimeRangeTexts by reference, so it must
 * outlive the command line's parsing, and ReadTimeRange has to come after that.
 */
#include "TimeRangeOption.h"

#include <iostream>
#include <tuple>

#include "TextFields.h"

namespace upgradectl {

using namespace KelmorToolSet;

void AddTimeRangeOptions(CLI::App& command, TimeRangeTexts& texts)
{
    command.add_option("--since", texts.since, "attempts started at or after TIME (ISO date or date-time, UTC "
                                               "unless an offset is given)")
        ->type_name("TIME");
    command.add_option("--until", texts.until, "attempts started at or before TIME (a date takes the whole day)")
        ->type_name("TIME");
}

bool ReadTimeRange(const TimeRangeTexts& texts, RecordFilter& filter)
{
    for (const auto& [text, bound, name] : {std::tuple{&texts.since, TimeBound::Start, "--since"},
                                            std::tuple{&texts.until, TimeBound::End, "--until"}}) {
        // An option not given leaves its bound in the filter untouched.
        if (text->empty())
            continue;
        const auto time = ParseIsoTime(*text, bound);
        if (!time) {
            std::cerr << "upgradectl: " << name << ": '" << Printable(*text)
                      << "' is not an ISO date or date-time (e.g. 2026-12-15 or 2026-12-15T07:16)\n";
            // When --until is the bad one, filter.since may already be written, so the filter is
            // not to be used after false.
            return false;
        }
        (bound == TimeBound::Start ? filter.since : filter.until) = time;
    }
    return true;
}

}  // namespace upgradectl
