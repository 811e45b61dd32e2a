/*
 * Queues calls for a records store and carries them out on one thread, so that callers hold the
 * lock only briefly and never during a store call. The public methods number and stamp an
 * operation and append it; Run takes the one at the front, has Perform call the store, and removes
 * it only once that succeeded, so a failing write holds back what follows. Finished rows and
 * answers go back through lists in the shared State, which the Take methods empty. Finish,
 * NameUnit and CloseRow for a row rely on its Begin having been queued earlier.
 */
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

}  // namespace


// Carries out one operation. True means it is done with, also when there was nothing to do; false
// leaves it for another try, with the reason in `why`. Each case changes its bookkeeping only
// after the store call has returned, so a throw leaves what the retry needs. Run calls this
// without holding the lock.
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
            // A Whole row is not remembered here, so a CloseRow for it finds nothing and adds no
            // text.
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
            if (row) {
                row->writerRow = operation.row;
                finished.push_back(std::move(*row));
            }
            return true;
        }
        }
    } catch (const std::exception& error) {
        why = error.what();
    }
    return false;
}

// Looks up the earlier ok row and, if there is one, lists the answer under the question's ticket.
// A failed lookup is dropped and counts as done, unlike a failed write: retrying it would hold
// back the rows queued behind it.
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

// Works through the queue until the writer is closing and either nothing is left or `closeBy` has
// passed; what is still queued then stays there. The lock is released around Perform, so callers
// can append while the store is slow.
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
                // Wakes the front end when a failure has just been overcome, a row was finished,
                // answers wait, or the last operation is done while closing. Otherwise a Begin,
                // NameUnit or CloseRow passes without a wake.
                tell = !problem.empty() || operation.kind == Operation::Kind::Finish ||
                       operation.kind == Operation::Kind::Whole ||
                       (operation.kind == Operation::Kind::AskEarlierOk && !answers.empty()) ||
                       (closing && queue.empty());
                problem.clear();
                pause = settings.firstRetry;
            } else {
                // A store that keeps failing for the same reason wakes the front end once, not at
                // each retry.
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
        // New operations also notify `changed`, but the predicate ignores them, so handing over
        // more rows does not shorten the pause.
        changed.wait_until(hold, closing ? std::min(retryAt, closeBy) : retryAt,
                           [this] { return closing && Clock::now() >= closeBy; });
        // With the default settings the pauses run 500, 1000, 2000, 4000 and then 5000 ms; a
        // success sets them back to 500.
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
    // The thread holds its own reference, so State outlives this object if the thread is still
    // inside a store call when the object goes.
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
    // The time is read before queueing, so a store that stays locked for a minute does not shift
    // the row's start.
    return Begin(start, Now());
}

// The number is drawn under the same lock as the append, so numbers and queue order agree between
// threads. A writer that is closing still returns a number but queues nothing.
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
    // Tickets come from the same counter as row numbers, so the two never coincide.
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

RecordWriter::Row RecordWriter::BeginAndFinish(const AttemptStart& start, RecordClock::time_point startedAt,
                                               const AttemptEnd& end)
{
    return BeginAndFinish(start, startedAt, end, Now());
}

// Queued as one operation, so no other thread's operation can come between the row's begin and its
// end.
RecordWriter::Row RecordWriter::BeginAndFinish(const AttemptStart& start, RecordClock::time_point startedAt,
                                               const AttemptEnd& end, RecordClock::time_point endedAt)
{
    Operation operation;
    operation.kind = Operation::Kind::Whole;
    operation.start = start;
    operation.end = end;
    operation.startedAt = startedAt;
    operation.endedAt = endedAt;
    std::lock_guard<std::mutex> hold(state_->lock);
    const Row row = state_->nextRow++;
    operation.row = row;
    if (!state_->closing)
        state_->queue.push_back(std::move(operation));
    state_->changed.notify_all();
    return row;
}

std::vector<Record> RecordWriter::TakeFinished()
{
    std::lock_guard<std::mutex> hold(state_->lock);
    std::vector<Record> taken;
    taken.swap(state_->finished);
    return taken;
}

}  // namespace KelmorToolSet
