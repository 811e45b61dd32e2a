#pragma once
// Times in the report as milliseconds since 1970 (UTC), read from the records' ISO text once
// per row, and the hour and day texts the report names its buckets with.
#include <cstdint>
#include <optional>
#include <string>

namespace KelmorToolSet {

constexpr int64_t kHourMs = 3600 * 1000;
constexpr int64_t kDayMs = 24 * kHourMs;

// The records' own form ("2026-12-17T08:15:02.123Z") read without allocating; any other form
// a reader may hand over goes the long way (ParseIsoTime). Empty when it is no time.
std::optional<int64_t> ReportTimeMs(const std::string& text);
// "2026-12-17T08:15:02.123Z"
std::string ReportTimeText(int64_t ms);
// "2026-12-17T08:00:00Z" for the hour that holds `ms`.
std::string ReportHourText(int64_t ms);
// "2026-12-17" for the day that holds `ms`.
std::string ReportDayText(int64_t ms);

}  // namespace KelmorToolSet
