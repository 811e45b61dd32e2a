#include "RecordWriter.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "RecordStore.h"
#include "WriterQueue.h"

namespace KelmorToolSet {

namespace {

using Operation = WriterOperation;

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

struct RecordWriter::State {
    State(std::shared_ptr<RecordStore> s, std::function<void()> w, RecordWriterSettings settings)
        : store(std::move(s)), path(store->Path()), wake(std::move(w)), settings(settings)
    {
    }

    void Run();
    bool Perform(const Operation& operation, std::string& problem);
    void Began(const Operation& operation, int64_t id)
    {
        std::lock_guard<std::mutex> hold(lock);
        begun[operation.row] = {id, operation.start, operation.startedAt};
    }
    std::optional<int64_t> BegunId(Row row) const
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = begun.find(row);
        return found == begun.end() ? std::nullopt : std::optional<int64_t>(found->second.id);
    }
    // A question is asked once: a store that cannot be read now gives no answer.
    void Answer(const Operation& operation);
    void Wake()
    {
        bool abandoned = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            abandoned = this->abandoned;
        }
        if (wake && !abandoned)
            wake();
    }

    const std::shared_ptr<RecordStore> store;
    const std::string path;
    const std::function<void()> wake;
    const RecordWriterSettings settings;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Operation> queue;
    Row nextRow = 1;
    std::size_t written = 0;
    bool closing = false;
    bool abandoned = false;  // Close gave up waiting: the object may be gone
    bool ended = false;
    Clock::time_point closeBy{};
    std::optional<Clock::time_point> writingSince;  // a write under way began then
    std::string problem;                            // why the last write failed
    std::vector<Record> finished;
    std::vector<EarlierOkAnswer> answers;

    // Rows begun in the store and not yet finished: their ids there, and how they began.
    std::map<Row, BegunRow> begun;
    // The writer's thread only: the store's ids of rows finished and not yet closed.
    std::map<Row, int64_t> finishedIds;
};

bool RecordWriter::State::Perform(const Operation& operation, std::string& why)
{
    try {
        switch (operation.kind) {
        case Operation::Kind::Begin:
            Began(operation, store->Begin(operation.start, operation.startedAt));
            return true;
        case Operation::Kind::NameUnit:
            // Queued after its Begin, so the row is written by now unless its Begin was never
            // handed over or it was finished already: then there is no row to name.
            if (const std::optional<int64_t> id = BegunId(operation.row))
                store->NameUnit(*id, operation.unitId);
            return true;
        case Operation::Kind::AskEarlierOk:
            Answer(operation);
            return true;
        case Operation::Kind::CloseRow: {
            const auto found = finishedIds.find(operation.row);
            if (found == finishedIds.end())
                return true;  // never finished here: nothing to add to
            if (!operation.text.empty())
                store->AddTextAfterResult(found->second, operation.text);
            finishedIds.erase(found);
            return true;
        }
        case Operation::Kind::Whole:
            // A retry after the row went in but its end did not must not write it twice.
            if (!BegunId(operation.row))
                Began(operation, store->Begin(operation.start, operation.startedAt));
            [[fallthrough]];
        case Operation::Kind::Finish: {
            const std::optional<int64_t> id = BegunId(operation.row);
            if (!id)
                return true;  // its Begin was never handed over: nothing to end
            store->Finish(*id, operation.end, operation.endedAt);
            if (operation.kind == Operation::Kind::Finish)
                finishedIds[operation.row] = *id;
            std::optional<Record> row;
            try {
                row = store->Row(*id);
            } catch (const std::exception&) {
                // The row is written; only its copy for the front end is missing.
            }
            std::lock_guard<std::mutex> hold(lock);
            begun.erase(operation.row);
            if (row)
                finished.push_back(std::move(*row));
            return true;
        }
        }
    } catch (const std::exception& error) {
        why = error.what();
    }
    return false;
}

void RecordWriter::State::Answer(const Operation& operation)
{
    const EarlierOkQuestion& question = operation.question;
    std::optional<std::string> endedAt;
    try {
        endedAt = store->EarlierOk(question.unit, question.fileSha256, question.lastEntryIndex, question.before);
    } catch (const std::exception&) {
        return;
    }
    if (!endedAt)
        return;
    std::lock_guard<std::mutex> hold(lock);
    answers.push_back({operation.row, question.unit, *endedAt});
}

void RecordWriter::State::Run()
{
    std::chrono::milliseconds pause = settings.firstRetry;
    for (;;) {
        Operation operation;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [this] { return !queue.empty() || closing; });
            if (queue.empty() || (closing && Clock::now() >= closeBy))
                break;
            operation = queue.front();
            writingSince = Clock::now();
        }
        std::string why;
        const bool done = Perform(operation, why);
        bool tell = false;
        {
            std::unique_lock<std::mutex> hold(lock);
            writingSince.reset();
            if (done) {
                queue.pop_front();
                ++written;
                changed.notify_all();
                tell = !problem.empty() || operation.kind == Operation::Kind::Finish ||
                       operation.kind == Operation::Kind::Whole ||
                       (operation.kind == Operation::Kind::AskEarlierOk && !answers.empty()) ||
                       (closing && queue.empty());
                problem.clear();
                pause = settings.firstRetry;
            } else {
                tell = problem != why;
                problem = why;
            }
        }
        if (tell)
            Wake();
        if (done)
            continue;
        // Tried again after a pause, sooner when the program is closing and its grace ends.
        std::unique_lock<std::mutex> hold(lock);
        const Clock::time_point retryAt = Clock::now() + pause;
        changed.wait_until(hold, closing ? std::min(retryAt, closeBy) : retryAt,
                           [this] { return closing && Clock::now() >= closeBy; });
        pause = std::min(pause * 2, settings.longestRetry);
    }
    std::lock_guard<std::mutex> hold(lock);
    ended = true;
    changed.notify_all();
}

RecordWriter::RecordWriter(std::shared_ptr<RecordStore> store, std::function<void()> wake,
                           RecordWriterSettings settings)
    : state_(std::make_shared<State>(std::move(store), std::move(wake), settings))
{
    std::shared_ptr<State> state = state_;
    thread_ = std::thread([state] { state->Run(); });
}

RecordWriter::~RecordWriter()
{
    Close(std::chrono::milliseconds(0));
}

const std::string& RecordWriter::Path() const
{
    return state_->path;
}

RecordClock::time_point RecordWriter::Now() const
{
    return state_->store->Now();
}

RecordWriter::Row RecordWriter::Begin(const AttemptStart& start)
{
    return Begin(start, Now());
}

RecordWriter::Row RecordWriter::Begin(const AttemptStart& start, RecordClock::time_point startedAt)
{
    Operation operation;
    operation.kind = Operation::Kind::Begin;
    operation.start = start;
    operation.startedAt = startedAt;
    std::lock_guard<std::mutex> hold(state_->lock);
    const Row row = state_->nextRow++;
    operation.row = row;
    if (!state_->closing)
        state_->queue.push_back(std::move(operation));
    state_->changed.notify_all();
    return row;
}

void RecordWriter::Finish(Row row, const AttemptEnd& end)
{
    Finish(row, end, Now());
}

void RecordWriter::Finish(Row row, const AttemptEnd& end, RecordClock::time_point endedAt)
{
    Operation operation;
    operation.kind = Operation::Kind::Finish;
    operation.row = row;
    operation.end = end;
    operation.endedAt = endedAt;
    std::lock_guard<std::mutex> hold(state_->lock);
    if (!state_->closing)
        state_->queue.push_back(std::move(operation));
    state_->changed.notify_all();
}

int64_t RecordWriter::AskEarlierOk(const EarlierOkQuestion& question)
{
    Operation operation;
    operation.kind = Operation::Kind::AskEarlierOk;
    operation.question = question;
    std::lock_guard<std::mutex> hold(state_->lock);
    const int64_t ticket = state_->nextRow++;
    operation.row = ticket;
    if (!state_->closing)
        state_->queue.push_back(std::move(operation));
    state_->changed.notify_all();
    return ticket;
}

std::vector<EarlierOkAnswer> RecordWriter::TakeAnswers()
{
    std::lock_guard<std::mutex> hold(state_->lock);
    std::vector<EarlierOkAnswer> answers;
    answers.swap(state_->answers);
    return answers;
}

void RecordWriter::NameUnit(Row row, const std::string& unitId)
{
    Operation operation;
    operation.kind = Operation::Kind::NameUnit;
    operation.row = row;
    operation.unitId = unitId;
    std::lock_guard<std::mutex> hold(state_->lock);
    if (!state_->closing)
        state_->queue.push_back(std::move(operation));
    state_->changed.notify_all();
}

void RecordWriter::CloseRow(Row row, const std::string& textAfterResult)
{
    Operation operation;
    operation.kind = Operation::Kind::CloseRow;
    operation.row = row;
    operation.text = textAfterResult;
    std::lock_guard<std::mutex> hold(state_->lock);
    if (!state_->closing)
        state_->queue.push_back(std::move(operation));
    state_->changed.notify_all();
}

void RecordWriter::BeginAndFinish(const AttemptStart& start, RecordClock::time_point startedAt,
                                  const AttemptEnd& end)
{
    BeginAndFinish(start, startedAt, end, Now());
}

void RecordWriter::BeginAndFinish(const AttemptStart& start, RecordClock::time_point startedAt,
                                  const AttemptEnd& end, RecordClock::time_point endedAt)
{
    Operation operation;
    operation.kind = Operation::Kind::Whole;
    operation.start = start;
    operation.end = end;
    operation.startedAt = startedAt;
    operation.endedAt = endedAt;
    std::lock_guard<std::mutex> hold(state_->lock);
    operation.row = state_->nextRow++;
    if (!state_->closing)
        state_->queue.push_back(std::move(operation));
    state_->changed.notify_all();
}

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

std::vector<Record> RecordWriter::TakeFinished()
{
    std::lock_guard<std::mutex> hold(state_->lock);
    std::vector<Record> taken;
    taken.swap(state_->finished);
    return taken;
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
