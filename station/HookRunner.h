#pragma once
// The factory's hooks, run one after another on a thread of their own, so that a slow or
// hanging hook never holds a line or the front end: the front end queues a run and goes on.
// The queue is bounded; a run that finds it full is not run, and is reported so like any
// other. Each run's outcome is handed to `record` on the runner's thread (it writes the
// record) and kept for the front end to take (TakeDone), after which `wake` is called.
//
// Queue, TakeDone and Finish are called on the front end's thread; `record` and `wake` on the
// runner's, and `wake` must only hand that on (wake a loop) and return.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "records/IsoTime.h"
#include "station/HookProcess.h"

namespace KelmorToolSet {

struct HookRun {
    std::string hook;               // "on_unit_start" or "on_unit_end"
    int32_t line = 0;
    std::string port;               // as the unit's rows name it
    std::optional<int64_t> rowId;   // the unit's row in the store; empty: none
    HookCommand command;
};

struct HookDone {
    HookRun run;                    // its input let go
    bool ran = false;               // false: never started (the queue was full, or the station stopped first)
    std::string notRun;             // why it never started
    HookOutcome outcome;
    RecordClock::time_point startedAt{};
    std::string recordProblem;      // the record of the run could not be written: why
};

// "ok", "failed", "timed-out", "signalled", "cannot-start", "not-run".
const char* HookOutcomeWord(const HookDone& done);
// True unless the hook ran and exited 0.
bool HookWentWrong(const HookDone& done);
// What went wrong, in one line: "on_unit_end exited 2: printer offline".
std::string HookProblemText(const HookDone& done);

class HookRunner {
public:
    using Clock = std::chrono::steady_clock;
    // Writes the record of one run; returns why it could not, else empty.
    using RecordRun = std::function<std::string(const HookDone&)>;

    HookRunner(std::size_t capacity, RecordRun record, std::function<void()> wake,
               std::function<RecordClock::time_point()> wallClock = RecordClock::now);
    // Finish with no grace.
    ~HookRunner();
    HookRunner(const HookRunner&) = delete;
    HookRunner& operator=(const HookRunner&) = delete;

    // Queues `run`; false when the queue was full (or the runner finished): it is reported
    // as not run.
    bool Queue(HookRun run);
    // The runs that ended since the last call, in the order they were queued.
    std::vector<HookDone> TakeDone();
    // Takes no more runs and waits until those queued have run, or until `deadline`: runs not
    // begun by then are reported not run; the one under way ends at its own time limit.
    void Finish(Clock::time_point deadline);

private:
    void Run();
    void Report(HookDone done);

    const std::size_t capacity_;
    RecordRun record_;
    std::function<void()> wake_;
    std::function<RecordClock::time_point()> wallClock_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<HookRun> queue_;       // guarded by lock_
    std::deque<HookDone> notRun_;     // guarded by lock_: to be recorded by the runner
    std::vector<HookDone> done_;      // guarded by lock_
    bool running_ = false;            // guarded by lock_: a run is under way
    bool finishing_ = false;          // guarded by lock_
    bool giveUp_ = false;             // guarded by lock_: what is still queued is not run
    std::thread thread_;
};

}  // namespace KelmorToolSet
