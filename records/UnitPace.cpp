/*
 * Turns a unit count and a time span into an hourly rate, or nothing when either is too small.
 */
#include "UnitPace.h"

namespace KelmorToolSet {

std::optional<double> UnitsPerHour(int64_t ratedUnits, std::chrono::milliseconds span)
{
    if (ratedUnits < kFewestUnitsForAPace || span < kShortestSpanForAPace)
        return std::nullopt;
    // 15 minutes is 0.25 hours, so 6 units give 24 an hour.
    const double hours = std::chrono::duration<double, std::ratio<3600>>(span).count();
    return static_cast<double>(ratedUnits) / hours;
}

}  // namespace KelmorToolSet
