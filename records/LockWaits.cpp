/*
 * Answers SQLite's busy callback with growing pauses until the time-out is spent. OnBusy publishes
 * the time before and after a pause through the atomic last_, which Last turns back into a time
 * point, while began_ stays with the waiting thread.
 */
#include "LockWaits.h"

#include <algorithm>
#include <iterator>
#include <sqlite3.h>
#include <thread>

namespace KelmorToolSet {

namespace {

// The pauses between looks at the lock, as SQLite's own busy time-out makes them.
constexpr int kPausesMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

}  // namespace

LockWaits::LockWaits(sqlite3* db, int timeoutMs) : timeoutMs_(timeoutMs)
{
    sqlite3_busy_handler(db, &LockWaits::OnBusy, this);
}

LockWaits::Clock::time_point LockWaits::Last() const
{
    return Clock::time_point(Clock::duration(last_.load()));
}

int LockWaits::OnBusy(void* data, int count)
{
    LockWaits& self = *static_cast<LockWaits*>(data);
    const Clock::time_point now = Clock::now();
    // SQLite counts from 0 for each new lock, so the time-out starts afresh here.
    if (count == 0)
        self.began_ = now;
    self.Note(now);
    const int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - self.began_).count();
    if (waited >= self.timeoutMs_)
        return 0;
    const int pause = kPausesMs[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(kPausesMs) - 1)];
    // The pause is cut to what is left: at 90 of 100 ms, count 7 sleeps 10 ms, not 25.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(pause, self.timeoutMs_ - waited)));
    self.Note(Clock::now());
    return 1;
}

}  // namespace KelmorToolSet
