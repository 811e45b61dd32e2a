#include "RecordWriter.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "RecordStore.h"

namespace KelmorToolSet {

namespace {

struct Operation {
    enum class Kind {
        Begin,   // a running row
        Finish,  // ends a row begun before
        Whole,   // a row begun and ended in one go
        NameUnit,  // the unit id of a row begun before, while its attempt runs
        CloseRow,  // what was printed after a finished row's result; the row is let go
        AskEarlierOk,  // a question: did this unit take this file before?
    };
    Kind kind = Kind::Begin;
    RecordWriter::Row row = 0;
    AttemptStart start;
    AttemptEnd end;
    std::string unitId;
    std::string text;  // CloseRow's
    EarlierOkQuestion question;
    RecordClock::time_point startedAt{};
    RecordClock::time_point endedAt{};
};

std::string SlowWriteText(std::chrono::milliseconds waited)
{
    return "the records store has not taken a row for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) +
           " s (another program may hold it locked)";
}

}  // namespace

struct RecordWriter::State {
    State(std::shared_ptr<RecordStore> s, std::function<void()> w, RecordWriterSettings settings)
        : store(std::move(s)), path(store->Path()), wake(std::move(w)), settings(settings)
    {
    }

    void Run();
    bool Perform(const Operation& operation, std::string& problem);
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
    bool closing = false;
    bool abandoned = false;  // Close gave up waiting: the object may be gone
    bool ended = false;
    Clock::time_point closeBy{};
    std::optional<Clock::time_point> writingSince;  // a write under way began then
    std::string problem;                            // why the last write failed
    std::vector<Record> finished;
    std::vector<EarlierOkAnswer> answers;

    // The writer's thread only: the store's ids of rows begun and not yet finished, and of
    // rows finished and not yet closed.
    std::map<Row, int64_t> ids;
    std::map<Row, int64_t> finishedIds;
};

bool RecordWriter::State::Perform(const Operation& operation, std::string& why)
{
    try {
        switch (operation.kind) {
        case Operation::Kind::Begin:
            ids[operation.row] = store->Begin(operation.start, operation.startedAt);
            return true;
        case Operation::Kind::NameUnit: {
            // Queued after its Begin, so the row is written by now unless its Begin was never
            // handed over or it was finished already: then there is no row to name.
            const auto found = ids.find(operation.row);
            if (found != ids.end())
                store->NameUnit(found->second, operation.unitId);
            return true;
        }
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
            if (ids.find(operation.row) == ids.end())
                ids[operation.row] = store->Begin(operation.start, operation.startedAt);
            [[fallthrough]];
        case Operation::Kind::Finish: {
            const auto found = ids.find(operation.row);
            if (found == ids.end())
                return true;  // its Begin was never handed over: nothing to end
            store->Finish(found->second, operation.end, operation.endedAt);
            RecordFilter just;
            just.id = found->second;
            if (operation.kind == Operation::Kind::Finish)
                finishedIds[operation.row] = found->second;
            ids.erase(found);
            std::vector<Record> rows;
            try {
                rows = store->Query(just);
            } catch (const std::exception&) {
                // The row is written; only its copy for the front end is missing.
            }
            std::lock_guard<std::mutex> hold(lock);
            finished.insert(finished.end(), rows.begin(), rows.end());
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
    RecordFilter filter;
    filter.unit = question.unit;
    filter.fileSha256 = question.fileSha256;
    filter.result = AttemptResult::Ok;
    filter.until = question.before - std::chrono::milliseconds(1);
    std::vector<Record> rows;
    try {
        rows = store->Query(filter);
    } catch (const std::exception&) {
        return;
    }
    for (const Record& row : rows) {
        if (row.entryIndex != question.lastEntryIndex)
            continue;
        std::lock_guard<std::mutex> hold(lock);
        answers.push_back({operation.row, question.unit, row.endedAt.value_or(row.startedAt)});
        return;
    }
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
        const bool written = Perform(operation, why);
        bool tell = false;
        {
            std::unique_lock<std::mutex> hold(lock);
            writingSince.reset();
            if (written) {
                queue.pop_front();
                tell = !problem.empty() || operation.kind == Operation::Kind::Finish ||
                       operation.kind == Operation::Kind::Whole ||
                       (operation.kind == Operation::Kind::AskEarlierOk && !answers.empty());
                problem.clear();
                pause = settings.firstRetry;
            } else {
                tell = problem != why;
                problem = why;
            }
        }
        if (tell)
            Wake();
        if (written)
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
    if (!state_->problem.empty()) {
        status.writable = false;
        status.problem = state_->problem;
    } else if (state_->writingSince) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *state_->writingSince);
        if (waited > state_->settings.slowWrite) {
            status.writable = false;
            status.problem = SlowWriteText(waited);
        }
    }
    return status;
}

std::vector<Record> RecordWriter::TakeFinished()
{
    std::lock_guard<std::mutex> hold(state_->lock);
    std::vector<Record> taken;
    taken.swap(state_->finished);
    return taken;
}

RecordWriterStatus RecordWriter::Close(std::chrono::milliseconds grace)
{
    if (!thread_.joinable())
        return Status();
    {
        std::unique_lock<std::mutex> hold(state_->lock);
        if (!state_->closing) {
            state_->closing = true;
            state_->closeBy = Clock::now() + grace;
        }
        state_->changed.notify_all();
        // A write under way cannot be cut short: past the grace, the thread is left to end
        // by itself once the store lets it go.
        const bool ended = state_->changed.wait_until(hold, state_->closeBy + std::chrono::milliseconds(200),
                                                      [this] { return state_->ended; });
        if (!ended)
            state_->abandoned = true;
    }
    RecordWriterStatus left = Status();
    if (left.waiting > 0 && left.problem.empty())
        left.problem = "the records store did not take them in time";
    std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->ended)
        thread_.join();
    else
        thread_.detach();
    return left;
}

}  // namespace KelmorToolSet
