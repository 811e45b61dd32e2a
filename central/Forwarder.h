#pragma once
// Sends a records store's finished rows to the central database, oldest first, in batches,
// and marks them sent in the store. The store stays the first place every record is
// written: while the central database is down, unreachable or refuses the credentials, rows
// wait in the store, the forwarder tries again with growing pauses and catches up when the
// server answers. A row sent twice (a program killed between sending and marking) is stored
// once centrally, by its key (station, id, store identity). A key the central table holds
// with other content (the store went back in time and gave the id to a new row) keeps its
// row waiting here, not marked, and says so in the status; it is sent again now and then.
// Before a batch leaves, the rows in it are made durable in the store.
//
// The forwarder owns one thread. It sleeps on a condition variable until a row is finished
// (Notify), its next try is due, or it is stopped; nothing any other thread calls waits on
// the network, so an upgrade never waits for the central database.
//
// Test hook: UPGRADETOOL_CENTRAL_TEST_PAUSE_AFTER_SEND=MS makes the thread wait that long
// after the central database took a batch and before the batch is marked sent, so a test
// can kill the program in that window. Not for production use.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CentralUrl.h"

namespace KelmorToolSet {

struct ForwarderSettings {
    int64_t batchRows = 5000;                              // rows per INSERT
    std::chrono::milliseconds firstRetry{1000};            // the pause after a first failure,
    std::chrono::milliseconds longestRetry{30000};         // doubled up to this
    std::chrono::seconds connectTime{10};                  // to connect and check the schema
    std::chrono::seconds answerTime{60};                   // for one batch
    // Rows finished by other programs on the same store are noticed this often.
    std::chrono::seconds storeCheck{60};
};

// What the forwarder knows; a copy, taken at once.
struct ForwardingStatus {
    std::string destination;            // the central database, password masked
    int64_t waiting = 0;                // finished rows not yet sent
    std::optional<std::string> since;   // when the oldest of them ended (ISO form)
    int64_t sent = 0;                   // rows this forwarder has sent
    int64_t perSecond = 0;              // rows sent a second while it catches up (the last
                                        // ten seconds); 0 when none went
    int64_t held = 0;                   // rows kept waiting: the central table holds their keys
                                        // with other content (counted among `waiting`)
    std::string problem;                // why the last try failed, or why rows are held back;
                                        // empty after a success with none held
    std::string warning;                // InsecureCentralWarning: the address is used only
                                        // because its operator allowed it; empty otherwise
};

class Forwarder {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the thread for the store at `storePath`, which a RecordStore has opened before
    // (so it is brought forward). `central`'s URL is a libpq URL or connection string; an
    // address CentralAddressRefusal refuses is never connected to, and its rows wait with
    // the reason as the problem.
    Forwarder(std::string storePath, CentralAddress central, ForwarderSettings settings = {});
    // Stops at once (a zero grace).
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // A row was finished. Any thread; never blocks beyond a short lock.
    void Notify();
    // Any thread.
    ForwardingStatus Status() const;
    // Ends the thread after it has sent what waits, or after `grace` at the most (a network
    // call under way is abandoned then). Any thread but the forwarder's; the final status.
    ForwardingStatus Stop(std::chrono::milliseconds grace);

private:
    struct Worker;

    void Run();
    bool ShouldGiveUp() const;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool notified_ = false;
    bool stopping_ = false;
    Clock::time_point stopAt_{};
    ForwardingStatus status_;
    ForwarderSettings settings_;
    std::string storePath_;
    CentralAddress central_;
    std::chrono::milliseconds pauseAfterSend_{0};
    std::thread thread_;
};

}  // namespace KelmorToolSet
