#pragma once
// The clocks the station core reads: a monotonic one for every wait and duration, and the
// wall clock only to stamp rows. Handed in, so tests run an operator's minutes in
// milliseconds; SystemClock() is the real one. Any thread.
#include <chrono>

#include "records/IsoTime.h"

namespace KelmorToolSet {

class StationClock {
public:
    using Steady = std::chrono::steady_clock;
    virtual ~StationClock() = default;
    virtual Steady::time_point Now() const = 0;
    virtual RecordClock::time_point WallNow() const = 0;
    // The wall time at which the monotonic time `at` was, read now: a row stamped with when
    // its event happened, however late it is handled.
    RecordClock::time_point WallAt(Steady::time_point at) const
    {
        return WallNow() - std::chrono::duration_cast<RecordClock::duration>(Now() - at);
    }
};

// The system's clocks.
const StationClock& SystemClock();

}  // namespace KelmorToolSet
