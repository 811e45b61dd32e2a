#pragma once
// Times of the central table in the records' own text form. The server writes a time stamp
// itself, in the session's time zone and date style; with UTC and ISO that is
// "2026-12-17 08:15:02.12+00", which is cheaper to read here than to have the server format
// every row's times.
#include <optional>
#include <string>
#include <string_view>

namespace KelmorToolSet {

// "2026-12-17T08:15:02.120Z" for "2026-12-17 08:15:02.12+00": milliseconds cut, not rounded,
// as the store keeps them. Empty when the text is not of that form (another time zone, a
// year past 9999).
std::optional<std::string> RecordsTimeFromServer(std::string_view text);

}  // namespace KelmorToolSet
