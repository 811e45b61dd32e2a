/*
 * Runs hook commands one at a time on a single worker thread and hands back how each went. Queue
 * puts a run in `queue_`, or in `notRun_` when it is refused; Run drains both and passes each
 * result through Report to `record_`, then `done_`, then `wake_`. `lock_` guards the shared state
 * and is let go while a hook, `record_` or `wake_` runs. Both threads wait on `changed_`, so each
 * wait tests its own condition.
 */
#include "HookRunner.h"

namespace KelmorToolSet {

namespace {

HookDone NotRun(HookRun run, const std::string& why, RecordClock::time_point at)
{
    run.command.input.clear();
    HookDone done;
    done.run = std::move(run);
    done.notRun = why;
    done.startedAt = at;
    return done;
}

}  // namespace

const char* HookOutcomeWord(const HookDone& done)
{
    if (!done.ran)
        return "not-run";
    switch (done.outcome.kind) {
    case HookOutcome::Kind::Exited: return done.outcome.exitCode == 0 ? "ok" : "failed";
    case HookOutcome::Kind::Signalled: return "signalled";
    case HookOutcome::Kind::TimedOut: return "timed-out";
    case HookOutcome::Kind::CannotStart: return "cannot-start";
    }
    return "failed";
}

bool HookWentWrong(const HookDone& done)
{
    return !done.ran || done.outcome.kind != HookOutcome::Kind::Exited || done.outcome.exitCode != 0;
}

std::string HookProblemText(const HookDone& done)
{
    const std::string& hook = done.run.hook;
    const HookOutcome& outcome = done.outcome;
    std::string text;
    if (!done.ran)
        return hook + " not run: " + done.notRun;
    switch (outcome.kind) {
    case HookOutcome::Kind::Exited:
        text = hook + " exited " + std::to_string(outcome.exitCode);
        break;
    case HookOutcome::Kind::Signalled:
        text = hook + " ended by signal " + std::to_string(outcome.signal);
        break;
    case HookOutcome::Kind::TimedOut:
        text = hook + " ran past its time limit and was ended";
        break;
    case HookOutcome::Kind::CannotStart:
        return hook + " could not start: " + outcome.error;
    }
    return outcome.firstLine.empty() ? text : text + ": " + outcome.firstLine;
}

// `thread_` is the last member, so everything Run uses is built before the thread starts.
HookRunner::HookRunner(std::size_t capacity, RecordRun record, std::function<void()> wake,
                       std::function<RecordClock::time_point()> wallClock)
    : capacity_(capacity), record_(std::move(record)), wake_(std::move(wake)), wallClock_(std::move(wallClock)),
      thread_([this] { Run(); })
{
}

HookRunner::~HookRunner()
{
    Finish(Clock::now());
}

bool HookRunner::Queue(HookRun run)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Taken before the push, which changes the size: with capacity 1 and an empty queue the run is
    // accepted and the return is still true.
    const bool full = queue_.size() >= capacity_;
    if (finishing_ || full) {
        const std::string why = finishing_ ? "the station was stopping"
                                           : std::to_string(capacity_) + " hooks were waiting already";
        notRun_.push_back(NotRun(std::move(run), why, wallClock_()));
    } else {
        queue_.push_back(std::move(run));
    }
    changed_.notify_all();
    return !finishing_ && !full;
}

std::vector<HookDone> HookRunner::TakeDone()
{
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<HookDone> taken;
    taken.swap(done_);
    return taken;
}

// With a deadline already past, as from the destructor, the wait returns at once and the runs
// still queued are given up. A second call finds the thread joined and has nothing left to wait
// for.
void HookRunner::Finish(Clock::time_point deadline)
{
    {
        std::unique_lock<std::mutex> hold(lock_);
        finishing_ = true;
        changed_.notify_all();
        changed_.wait_until(hold, deadline, [this] { return queue_.empty() && notRun_.empty() && !running_; });
        giveUp_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

// Must be called without `lock_`, which it takes itself. The record is written first, so its
// problem text is in `done` before TakeDone can see it; `wake_` comes last, so the front end finds
// the result waiting.
void HookRunner::Report(HookDone done)
{
    done.recordProblem = record_ ? record_(done) : std::string();
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_.push_back(std::move(done));
    }
    if (wake_)
        wake_();
}

void HookRunner::Run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return !queue_.empty() || !notRun_.empty() || giveUp_ || finishing_; });
        if (giveUp_)
            for (HookRun& run : queue_)
                notRun_.push_back(NotRun(std::move(run), "the station stopped first", wallClock_()));
        if (giveUp_)
            queue_.clear();
        // Refused runs are reported ahead of queued ones, and after giving up Run returns only
        // once this list is empty.
        if (!notRun_.empty()) {
            HookDone done = std::move(notRun_.front());
            notRun_.pop_front();
            hold.unlock();
            Report(std::move(done));
            hold.lock();
            changed_.notify_all();
            continue;
        }
        if (queue_.empty()) {
            if (finishing_ || giveUp_) {
                changed_.notify_all();
                if (giveUp_)
                    return;
                // `finishing_` stays true, so the wait at the top would return at once and spin;
                // this one sleeps until there is something to do.
                changed_.wait(hold, [this] { return giveUp_ || !notRun_.empty(); });
            }
            continue;
        }
        HookRun run = std::move(queue_.front());
        queue_.pop_front();
        // Stays true until Report is done, so Finish does not take the runner for idle while the
        // record is being written.
        running_ = true;
        hold.unlock();
        HookDone done;
        done.ran = true;
        done.startedAt = wallClock_();
        done.outcome = RunHook(run.command);
        run.command.input.clear();
        done.run = std::move(run);
        Report(std::move(done));
        hold.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace KelmorToolSet
