#pragma once
// Times as the records store writes them: UTC, ISO 8601 with milliseconds
// ("2026-12-15T07:16:13.123Z"). Text in this one form sorts in time order, so the store
// compares times as text. Pure calendar arithmetic, no time zone database.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace KelmorToolSet {

using RecordClock = std::chrono::system_clock;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" for `when`, in UTC.
std::string FormatIsoTime(RecordClock::time_point when);
// The same for milliseconds since 1970-01-01 UTC: for times past the clock's own range
// (about 1678 to 2262), which other databases can hold.
std::string FormatIsoMilliseconds(int64_t msSinceEpoch);

// Which end of a time span a written time names.
enum class TimeBound { Start, End };

// Reads a date or date-time an operator writes: "2026-12-15", "2026-12-15T07:16",
// "2026-12-15 07:16:13", "2026-12-15T07:16:13.5", each optionally followed by "Z" or an
// offset "+02:00" / "-0500"; without one the time is UTC, as the stored times are.
// TimeBound::Start gives the first millisecond the text names, TimeBound::End the last
// (so "--until 2026-12-15" takes in the whole day). Empty when the text is not such a time.
std::optional<RecordClock::time_point> ParseIsoTime(const std::string& text, TimeBound bound);

}  // namespace KelmorToolSet
