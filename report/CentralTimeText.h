#pragma once
// Times of the central table in the records' own text form. The report asks for time stamps
// in their binary form, microseconds since 2000-01-01 UTC: formatting a million rows' times
// here costs less than having the server write them as text and reading that back.
#include <cstdint>
#include <optional>
#include <string>

namespace KelmorToolSet {

// "2026-12-17T08:15:02.120Z" for the time stamp 2026-12-17 08:15:02.12+00: milliseconds cut
// toward the past, not rounded, as the store keeps them. Empty for a time the records cannot
// write (infinity, a year before 1 or past 9999).
std::optional<std::string> RecordsTimeFromServer(int64_t microsecondsSince2000);

}  // namespace KelmorToolSet
