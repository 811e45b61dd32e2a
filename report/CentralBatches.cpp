/*
 * Runs one FETCH after another on a worker thread and queues the results for Next; `lock_` guards
 * the queue and the end marks, and `changed_` wakes either side. Batches already queued are handed
 * out before a failure is thrown.
 */
#include "CentralBatches.h"

namespace KelmorToolSet {

CentralBatches::CentralBatches(PgConnection& db, const std::string& cursor, int rows, std::chrono::seconds answerTime,
                               std::atomic<bool>& stop)
    : db_(db),
      fetchSql_("FETCH " + std::to_string(rows) + " FROM " + cursor),
      rows_(rows),
      answerTime_(answerTime),
      stop_(stop),
      thread_([this] { Run(); })
{
}

CentralBatches::~CentralBatches()
{
    {
        // A thread that fetched the last batch leaves the connection as it should be, for the
        // caller's next statement; one still fetching is stopped, and its connection with it.
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, so that Fetch cannot miss it between testing its condition and going
        // to sleep.
        if (!finished_)
            stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::optional<PgResult> CentralBatches::Next()
{
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !ready_.empty() || finished_; });
    if (!ready_.empty()) {
        PgResult batch = std::move(ready_.front());
        ready_.pop_front();
        hold.unlock();
        changed_.notify_all();
        return batch;
    }
    // Stays set, so a further call throws again.
    if (failure_)
        std::rethrow_exception(failure_);
    return std::nullopt;
}

void CentralBatches::Run()
{
    try {
        Fetch();
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        finished_ = true;
    }
    changed_.notify_all();
}

void CentralBatches::Fetch()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [this] { return ready_.size() < kAhead || stop_; });
            if (stop_)
                return;
        }
        PgResult batch = db_.Execute(fetchSql_, PgConnection::Clock::now() + answerTime_);
        // A short batch marks the end: with `rows_` 500, a batch of 120 is the last. After exactly
        // 1000 rows a third, empty fetch finds the end, and is not queued.
        const bool last = batch.Rows() < rows_;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (batch.Rows() > 0)
                ready_.push_back(std::move(batch));
        }
        changed_.notify_all();
        if (last)
            return;
    }
}

}  // namespace KelmorToolSet
