#pragma once
// Waiting for another program's lock on one SQLite connection as its busy time-out would, and
// remembering when it last did, so that a call that takes long can tell another program's lock
// from its own slow work. The waits run on the thread whose call met the lock (its owner
// serializes those); Last may be read from any thread.
#include <atomic>
#include <chrono>

struct sqlite3;

namespace KelmorToolSet {

class LockWaits {
public:
    using Clock = std::chrono::steady_clock;

    // Installed on `db` for as long as this object lives (the connection must not outlive it
    // with the handler set); each wait lasts `timeoutMs` at the most.
    LockWaits(sqlite3* db, int timeoutMs);
    LockWaits(const LockWaits&) = delete;
    LockWaits& operator=(const LockWaits&) = delete;

    // When a call last waited for another program's lock; the clock's epoch when none did.
    Clock::time_point Last() const;

private:
    static int OnBusy(void* data, int count);
    void Note(Clock::time_point at) { last_.store(at.time_since_epoch().count()); }

    const int timeoutMs_;
    Clock::time_point began_{};
    std::atomic<Clock::rep> last_{0};
};

}  // namespace KelmorToolSet
