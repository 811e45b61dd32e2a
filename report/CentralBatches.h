#pragma once
// The batches of a cursor, fetched on a thread of their own while the caller reads the batch
// before: the server finds and writes the next rows while this side reckons, so a large
// report takes about the longer of the two instead of their sum. The connection is the
// thread's until Next has said there is no more, or the object goes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "central/PgConnection.h"

namespace KelmorToolSet {

class CentralBatches {
public:
    // Starts fetching `rows` at a time from the cursor `cursor`, each exchange waiting at most
    // `answerTime`. `db` must give up while `stop` is set (its giveUp), so that an
    // object that goes early never waits out a slow answer.
    CentralBatches(PgConnection& db, const std::string& cursor, int rows, std::chrono::seconds answerTime,
                   std::atomic<bool>& stop);
    // Stops a thread still fetching (its connection is of no further use then) and waits for it.
    ~CentralBatches();
    CentralBatches(const CentralBatches&) = delete;
    CentralBatches& operator=(const CentralBatches&) = delete;

    // The next batch, in order; empty after the last. Throws what the fetching met (CentralError).
    std::optional<PgResult> Next();

private:
    void Run();
    void Fetch();

    static constexpr std::size_t kAhead = 2;  // batches held ready: memory stays a few batches

    PgConnection& db_;
    const std::string fetchSql_;
    const int rows_;
    const std::chrono::seconds answerTime_;
    std::atomic<bool>& stop_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<PgResult> ready_;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace KelmorToolSet
