#pragma once
// Units per hour, counted the same way by a station's live totals and by the line report: the
// units that ended ok or failed (UnitOutcome; the others say nothing of the line's pace), over
// a span of at least ten minutes and at least three such units. Before that a pace says nothing.
#include <chrono>
#include <cstdint>
#include <optional>

namespace KelmorToolSet {

constexpr int64_t kFewestUnitsForAPace = 3;
constexpr std::chrono::minutes kShortestSpanForAPace{10};

std::optional<double> UnitsPerHour(int64_t ratedUnits, std::chrono::milliseconds span);

}  // namespace KelmorToolSet
