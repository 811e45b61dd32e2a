/*
 * Backs SystemClock() with one stateless object, built on the first call and shared by every later
 * caller on any thread.
 */
#include "StationClock.h"

namespace KelmorToolSet {

namespace {

class SystemStationClock : public StationClock {
public:
    Steady::time_point Now() const override { return Steady::now(); }
    RecordClock::time_point WallNow() const override { return RecordClock::now(); }
};

}  // namespace

const StationClock& SystemClock()
{
    static const SystemStationClock clock;
    return clock;
}

}  // namespace KelmorToolSet
