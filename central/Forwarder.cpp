#include "Forwarder.h"

#include <cstdlib>
#include <set>
#include <vector>

#include "CentralBatch.h"
#include "CentralSchema.h"
#include "CentralUrl.h"
#include "ForwarderCursor.h"
#include "ForwarderRate.h"
#include "ForwardingText.h"
#include "PgConnection.h"
#include "records/ForwardingLedger.h"

namespace KelmorToolSet {

namespace {

constexpr const char* kPauseHook = "UPGRADETOOL_CENTRAL_TEST_PAUSE_AFTER_SEND";

std::chrono::milliseconds PauseFromEnvironment()
{
    const char* value = std::getenv(kPauseHook);
    return std::chrono::milliseconds(value ? std::atoll(value) : 0);
}

}  // namespace

// What only the forwarder's thread touches.
struct Forwarder::Worker {
    std::unique_ptr<ForwardingLedger> ledger;
    std::unique_ptr<PgConnection> central;
    std::string identity;
    ForwardingBacklog backlog;
    Clock::time_point retryAt{};
    std::chrono::milliseconds retryDelay{0};
    bool finalTry = false;
    ForwarderCursor cursor;
    ForwarderRate rate;
    // Rows whose key the central table holds with other content (the cursor's held rows):
    // passed over until recheckAt, then sent again in case someone has put the table right.
    Clock::time_point recheckAt{};
    std::chrono::milliseconds recheckDelay{0};

    // The batch the server takes while the next one is read: sent, its answer not yet read.
    struct InFlight {
        ForwarderCursor::Batch batch;
        Clock::time_point deadline;
    };
    std::optional<InFlight> inFlight;

    bool HeldDue() const { return !cursor.Held().empty() && Clock::now() >= recheckAt; }
    // Whether rows wait that are not held back, or held rows are due again.
    bool HasRowsToSend() const
    {
        return backlog.rows > static_cast<int64_t>(cursor.Held().size()) || (HeldDue() && backlog.rows > 0);
    }

    // The next rows to send, the cursor moved past them; empty when none wait. Rows it passes
    // over (held, running) can leave a read empty before the end: it reads on.
    ForwarderCursor::Batch ReadBatch(int64_t limit)
    {
        for (;;) {
            const int64_t from = cursor.Position();
            ForwarderCursor::Batch batch = cursor.Next(*ledger, limit, HeldDue());
            cursor.Passed(batch);
            if (!batch.rows.empty() || batch.last == from)
                return batch;
        }
    }
    // Makes the rows durable here before they leave: once the central database has a row, a
    // power cut must not take it from the store.
    void NoteSending(const ForwarderCursor::Batch& batch)
    {
        std::vector<int64_t> ids;
        for (const Record& row : batch.rows)
            ids.push_back(row.id);
        ledger->NoteSending(ids);
    }
    void Launch(ForwarderCursor::Batch batch, std::chrono::seconds answerTime)
    {
        const Clock::time_point deadline = Clock::now() + answerTime;
        StartBatch(*central, identity, batch.rows, deadline);
        inFlight = InFlight{std::move(batch), deadline};
    }
    // After a failure nothing under way can be trusted: the next try reads from the first row
    // not yet sent, on a new connection.
    void Reset()
    {
        central.reset();
        inFlight.reset();
        cursor.Rewind();
    }
};

Forwarder::Forwarder(std::string storePath, CentralAddress central, ForwarderSettings settings)
    : settings_(settings), storePath_(std::move(storePath)), central_(std::move(central)),
      pauseAfterSend_(PauseFromEnvironment())
{
    status_.destination = MaskPassword(central_.url);
    status_.warning = InsecureCentralWarning(central_);
    thread_ = std::thread([this] { Run(); });
}

Forwarder::~Forwarder()
{
    Stop(std::chrono::milliseconds(0));
}

void Forwarder::Notify()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        notified_ = true;
    }
    wake_.notify_all();
}

ForwardingStatus Forwarder::Status() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
}

ForwardingStatus Forwarder::Stop(std::chrono::milliseconds grace)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!stopping_) {
            stopping_ = true;
            stopAt_ = Clock::now() + grace;
        }
        notified_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    return Status();
}

bool Forwarder::ShouldGiveUp() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return stopping_ && Clock::now() >= stopAt_;
}

namespace {

// Pauses grow after each failure in a row, up to the longest; a success starts them over.
void Failed(std::chrono::milliseconds& delay, std::chrono::steady_clock::time_point& retryAt,
            std::chrono::milliseconds longest)
{
    retryAt = std::chrono::steady_clock::now() + delay;
    delay = std::min(delay * 2, longest);
}

}  // namespace

void Forwarder::Run()
{
    Worker worker;
    worker.retryDelay = settings_.firstRetry;
    worker.recheckDelay = settings_.firstRetry;

    const auto setProblem = [this](const std::string& problem) {
        std::lock_guard<std::mutex> hold(lock_);
        status_.problem = problem;
    };

    // The store: opened once, its backlog read on every round.
    const auto lookAtStore = [&] {
        try {
            if (!worker.ledger) {
                auto ledger = std::make_unique<ForwardingLedger>(storePath_);
                worker.identity = ledger->Identity();
                ledger->SetDestination(MaskPassword(central_.url));
                worker.ledger = std::move(ledger);
            }
            worker.backlog = worker.ledger->Backlog();
            std::lock_guard<std::mutex> hold(lock_);
            status_.waiting = worker.backlog.rows;
            status_.since = worker.backlog.since;
            status_.perSecond = worker.rate.PerSecond(Clock::now());
            return true;
        } catch (const std::exception& error) {
            setProblem(error.what());
            Failed(worker.retryDelay, worker.retryAt, settings_.longestRetry);
            return false;
        }
    };

    // One batch: connect when needed, read it and make it durable here, send it; while the
    // server takes it, read the next and make that durable; then mark what the central table
    // holds as sent and send the next. Idle when nothing but held rows waits.
    enum class Sending { Sent, Idle, Failed };
    const auto sendBatch = [&] {
        try {
            if (!worker.central) {
                const Clock::time_point deadline = Clock::now() + settings_.connectTime;
                worker.central = std::make_unique<PgConnection>(central_, deadline, [this] { return ShouldGiveUp(); });
                // Stations only add rows: an administrator makes and migrates the tables.
                CheckCentralSchemaForStation(*worker.central, deadline);
            }
            if (!worker.inFlight) {
                ForwarderCursor::Batch first = worker.ReadBatch(settings_.batchRows);
                if (first.rows.empty())
                    return Sending::Idle;
                worker.NoteSending(first);
                worker.Launch(std::move(first), settings_.answerTime);
            }
            ForwarderCursor::Batch next = worker.ReadBatch(settings_.batchRows);
            if (!next.rows.empty())
                worker.NoteSending(next);
            const Worker::InFlight sent = std::move(*worker.inFlight);
            worker.inFlight.reset();
            const BatchOutcome outcome = FinishBatch(*worker.central, worker.identity, sent.batch.rows, sent.deadline);
            if (pauseAfterSend_.count() > 0) {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait_for(hold, pauseAfterSend_, [this] { return stopping_; });
            }
            if (!next.rows.empty())
                worker.Launch(std::move(next), settings_.answerTime);
            worker.ledger->MarkSent(outcome.stored);
            worker.cursor.Hold(outcome.different);
            const std::set<int64_t>& held = worker.cursor.Held();
            if (!outcome.different.empty() && Clock::now() >= worker.recheckAt)
                Failed(worker.recheckDelay, worker.recheckAt, settings_.longestRetry);
            else if (held.empty())
                worker.recheckDelay = settings_.firstRetry;
            worker.rate.Sent(Clock::now(), static_cast<int64_t>(outcome.stored.size()));
            std::lock_guard<std::mutex> hold(lock_);
            status_.sent += static_cast<int64_t>(outcome.stored.size());
            status_.perSecond = worker.rate.PerSecond(Clock::now());
            status_.held = static_cast<int64_t>(held.size());
            status_.problem = held.empty() ? std::string() : HeldBackText(status_.destination, held);
            return Sending::Sent;
        } catch (const std::exception& error) {
            // The connection may be in any state after a failure: the next try makes a new one.
            worker.Reset();
            setProblem(error.what());
            return Sending::Failed;
        }
    };

    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            notified_ = false;
        }
        const bool storeOpen = (worker.ledger || Clock::now() >= worker.retryAt) ? lookAtStore() : false;
        const bool rowsToSend = storeOpen && worker.HasRowsToSend();
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_) {
                if (!rowsToSend || Clock::now() >= stopAt_)
                    return;
                // Leaving: one more try now, whatever the pause after the last failure.
                if (!worker.finalTry)
                    worker.retryAt = {};
                worker.finalTry = true;
            }
        }
        if (rowsToSend && Clock::now() >= worker.retryAt) {
            const Sending sent = sendBatch();
            if (sent == Sending::Sent) {
                worker.retryDelay = settings_.firstRetry;
                worker.retryAt = {};
                continue;
            }
            if (sent == Sending::Failed) {
                if (worker.finalTry)
                    return;  // the program ends; the next one on this store sends the rest
                Failed(worker.retryDelay, worker.retryAt, settings_.longestRetry);
                continue;
            }
            // Idle although the backlog said otherwise (another program marked rows meanwhile,
            // or rewrote what was sent): look again from the first row a little later.
            worker.cursor.Rewind();
            worker.retryAt = Clock::now() + settings_.firstRetry;
        }
        // Asleep until a row is finished, the next try is due, held rows are due again, the
        // store is looked at again, or the program ends.
        Clock::time_point until = Clock::now() + settings_.storeCheck;
        if (!storeOpen || rowsToSend)
            until = std::min(until, worker.retryAt);
        if (!worker.cursor.Held().empty())
            until = std::min(until, worker.recheckAt);
        std::unique_lock<std::mutex> hold(lock_);
        if (stopping_)
            until = std::min(until, stopAt_);
        wake_.wait_until(hold, until, [this] { return notified_; });
    }
}

}  // namespace KelmorToolSet
