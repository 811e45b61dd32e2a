#pragma once
// --since and --until, as `records` and `report` take them: an ISO date or date-time, UTC
// unless an offset is given; a date given for --until takes in the whole day.
#include <string>

#include <CLI/CLI.hpp>

#include "records/RecordTypes.h"

namespace upgradectl {

struct TimeRangeTexts {
    std::string since, until;  // empty: not given
};

void AddTimeRangeOptions(CLI::App& command, TimeRangeTexts& texts);
// The times given written into `filter`; false, after saying why on standard error, when one
// of them is not a time.
bool ReadTimeRange(const TimeRangeTexts& texts, KelmorToolSet::RecordFilter& filter);

}  // namespace upgradectl
