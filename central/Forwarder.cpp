#include "Forwarder.h"

#include <cstdlib>
#include <set>
#include <vector>

#include "CentralBatch.h"
#include "CentralSchema.h"
#include "CentralUrl.h"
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
    // Rows whose key the central table holds with other content: passed over until recheckAt,
    // then sent again in case someone has put the table right.
    std::set<int64_t> held;
    Clock::time_point recheckAt{};
    std::chrono::milliseconds recheckDelay{0};

    // Whether rows wait that are not held back.
    bool HasRowsToSend() const { return backlog.rows > static_cast<int64_t>(held.size()); }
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
            return true;
        } catch (const std::exception& error) {
            setProblem(error.what());
            Failed(worker.retryDelay, worker.retryAt, settings_.longestRetry);
            return false;
        }
    };

    // One batch: connect when needed, read, make durable, send, mark what the central table
    // holds as sent. Idle when nothing but held rows waits.
    enum class Sending { Sent, Idle, Failed };
    const auto sendBatch = [&] {
        try {
            if (!worker.central) {
                const Clock::time_point deadline = Clock::now() + settings_.connectTime;
                worker.central = std::make_unique<PgConnection>(central_, deadline, [this] { return ShouldGiveUp(); });
                // Stations only add rows: an administrator makes and migrates the tables.
                CheckCentralSchemaForStation(*worker.central, deadline);
            }
            const std::vector<Record> rows = worker.ledger->Unsent(
                settings_.batchRows, std::vector<int64_t>(worker.held.begin(), worker.held.end()));
            if (rows.empty())
                return Sending::Idle;
            std::vector<int64_t> ids;
            for (const Record& row : rows)
                ids.push_back(row.id);
            worker.ledger->NoteSending(ids);
            const BatchOutcome outcome =
                SendBatch(*worker.central, worker.identity, rows, Clock::now() + settings_.answerTime);
            if (pauseAfterSend_.count() > 0) {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait_for(hold, pauseAfterSend_, [this] { return stopping_; });
            }
            worker.ledger->MarkSent(outcome.stored);
            worker.held.insert(outcome.different.begin(), outcome.different.end());
            if (!outcome.different.empty() && Clock::now() >= worker.recheckAt)
                Failed(worker.recheckDelay, worker.recheckAt, settings_.longestRetry);
            else if (worker.held.empty())
                worker.recheckDelay = settings_.firstRetry;
            std::lock_guard<std::mutex> hold(lock_);
            status_.sent += static_cast<int64_t>(outcome.stored.size());
            status_.held = static_cast<int64_t>(worker.held.size());
            status_.problem = worker.held.empty() ? std::string() : HeldBackText(status_.destination, worker.held);
            return Sending::Sent;
        } catch (const std::exception& error) {
            // The connection may be in any state after a failure: the next try makes a new one.
            worker.central.reset();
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
        // Held rows are sent again now and then; they stay held while the table keeps other content.
        if (!worker.held.empty() && Clock::now() >= worker.recheckAt)
            worker.held.clear();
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
            // Idle although the backlog said otherwise (another program marked rows meanwhile):
            // look again a little later rather than at once.
            worker.retryAt = Clock::now() + settings_.firstRetry;
        }
        // Asleep until a row is finished, the next try is due, held rows are due again, the
        // store is looked at again, or the program ends.
        Clock::time_point until = Clock::now() + settings_.storeCheck;
        if (!storeOpen || rowsToSend)
            until = std::min(until, worker.retryAt);
        if (!worker.held.empty())
            until = std::min(until, worker.recheckAt);
        std::unique_lock<std::mutex> hold(lock_);
        if (stopping_)
            until = std::min(until, stopAt_);
        wake_.wait_until(hold, until, [this] { return notified_; });
    }
}

}  // namespace KelmorToolSet
