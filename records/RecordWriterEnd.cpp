// What a writer is asked while it runs, and how it ends: what waits and why, a stop that
// waits while the store takes rows, and one that gives up.
#include "RecordWriter.h"

#include "RecordStore.h"
#include "WriterQueue.h"

namespace KelmorToolSet {

namespace {

// A write that waited for another program's lock within this long says so; one that did not
// has been at its own work all along.
constexpr auto kLockWaitRecent = std::chrono::seconds(1);
// How long a writer that ends waits past its grace for a write under way to come back.
constexpr auto kWriteUnderWay = std::chrono::milliseconds(200);

std::string SlowWriteText(std::chrono::milliseconds waited, bool locked)
{
    return "the records store has not taken a row for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) + " s (" +
           (locked ? "another program holds it locked" : "it is slow to answer; no other program holds it") + ")";
}

std::string NothingTakenText(std::chrono::milliseconds span)
{
    return "it took nothing for " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) +
           " s";
}

}  // namespace

RecordWriterStatus RecordWriter::Status() const
{
    RecordWriterStatus status;
    std::lock_guard<std::mutex> hold(state_->lock);
    status.waiting = state_->queue.size();
    status.written = state_->written;
    if (!state_->problem.empty()) {
        status.writable = false;
        status.problem = state_->problem;
    } else if (state_->writingSince) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *state_->writingSince);
        if (waited > state_->settings.slowWrite) {
            status.writable = false;
            const bool locked = Clock::now() - state_->store->LastLockWait() < kLockWaitRecent;
            status.problem = SlowWriteText(waited, locked);
        }
    }
    return status;
}

std::size_t RecordWriter::RowsWaiting() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return UnwrittenRecords(state_->queue, state_->begun, state_->store->Options()).size();
}


void RecordWriter::StopTaking()
{
    std::lock_guard<std::mutex> hold(state_->lock);
    if (!state_->closing) {
        state_->closing = true;
        state_->closeBy = Clock::time_point::max();
    }
    state_->changed.notify_all();
}

RecordWriterStatus RecordWriter::WaitWhileWriting(std::chrono::milliseconds noProgress)
{
    StopTaking();
    {
        std::unique_lock<std::mutex> hold(state_->lock);
        std::size_t written = state_->written;
        const auto progressed = [&] { return state_->queue.empty() || state_->written != written; };
        while (state_->changed.wait_for(hold, noProgress, progressed) && !state_->queue.empty())
            written = state_->written;
    }
    RecordWriterStatus left = Status();
    if (left.waiting > 0 && left.problem.empty())
        left.problem = NothingTakenText(noProgress);
    return left;
}

bool RecordWriter::EndThread(std::chrono::milliseconds grace)
{
    if (!thread_.joinable())
        return true;
    bool ended = false;
    {
        std::unique_lock<std::mutex> hold(state_->lock);
        const Clock::time_point by = Clock::now() + grace;
        state_->closeBy = state_->closing ? std::min(state_->closeBy, by) : by;
        state_->closing = true;
        state_->changed.notify_all();
        // A write under way cannot be cut short: past the grace, the thread is left to end
        // by itself once the store lets it go.
        ended = state_->changed.wait_until(hold, state_->closeBy + kWriteUnderWay, [this] { return state_->ended; });
        if (!ended)
            state_->abandoned = true;
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

RecordWriterStatus RecordWriter::Close(std::chrono::milliseconds grace)
{
    EndThread(grace);
    RecordWriterStatus left = Status();
    if (left.waiting > 0 && left.problem.empty())
        left.problem = "the records store did not take them in time";
    return left;
}

AbandonedRows RecordWriter::Abandon()
{
    EndThread(std::chrono::milliseconds(0));
    AbandonedRows left;
    std::lock_guard<std::mutex> hold(state_->lock);
    left.rows = UnwrittenRecords(state_->queue, state_->begun, state_->store->Options());
    left.firstInDoubt = state_->writingSince.has_value() && !left.rows.empty();
    return left;
}

}  // namespace KelmorToolSet
