#pragma once
// A station clock that moves only when a test moves it: an operator's minutes in milliseconds.
// Read from any thread (line threads stamp events with it).
#include <atomic>
#include <chrono>

#include "station/StationClock.h"

namespace testsupport {

class FakeClock : public KelmorToolSet::StationClock {
public:
    Steady::time_point Now() const override { return Steady::time_point(Steady::duration(since_.load())); }
    KelmorToolSet::RecordClock::time_point WallNow() const override
    {
        return wallStart_ + std::chrono::duration_cast<KelmorToolSet::RecordClock::duration>(
                                Steady::duration(since_.load() - start_) + wallStep_.load() * std::chrono::milliseconds(1));
    }
    void Advance(std::chrono::milliseconds by) { since_ += Steady::duration(by).count(); }
    // The wall clock alone steps (an NTP correction); the monotonic clock goes on.
    void StepWall(std::chrono::milliseconds by) { wallStep_ += by.count(); }

private:
    // A steady time far from zero, so that "a long time ago" is representable.
    static constexpr Steady::rep start_ = Steady::duration(std::chrono::hours(1000)).count();
    std::atomic<Steady::rep> since_{start_};
    std::atomic<long long> wallStep_{0};
    const KelmorToolSet::RecordClock::time_point wallStart_ =
        KelmorToolSet::RecordClock::time_point(std::chrono::seconds(1797235200));  // 2026-12-14T08:00:00Z
};

}  // namespace testsupport
