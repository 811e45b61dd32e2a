#pragma once
// Writes the rows of a records store on a thread of its own, so that a store that is locked
// by another program, full or gone for a while never holds the thread that answers the
// lines. Rows are written in the order they were handed over, each stamped with the time it
// was handed over; a write that fails is tried again, with growing pauses, until it goes, so
// rows begun and finished while the store could not be written reach it when it comes back.
// Whether the store can be written now (Status) is what a station looks at before it offers
// the file to another unit.
//
// A program that ends stops the writer taking rows (StopTaking) and waits while it makes
// progress (Status().written grows); if it gives up, Abandon hands back the rows never written,
// so that the program can name each unit the store did not get.
//
// Begin, Finish, NameUnit, AskEarlierOk, Status, StopTaking and the Take calls may be called
// from any thread and never wait for the store; `wake` is called on the writer's thread
// whenever finished rows wait to be taken, the store's state changed, or a writer that takes
// no more rows has written all it had, and must only hand that on (wake a loop) and return.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordTypes.h"

namespace KelmorToolSet {

class RecordStore;

struct RecordWriterSettings {
    std::chrono::milliseconds firstRetry{500};     // the pause after a first failure,
    std::chrono::milliseconds longestRetry{5000};  // doubled up to this
    // A write that has not come back after this long counts as failing (another program
    // holds the store locked): the store's own busy wait lasts half a minute.
    std::chrono::milliseconds slowWrite{3000};
};

// Did this unit take this file before? Asked when a unit is known by its id or scanned code.
struct EarlierOkQuestion {
    std::string unit;            // its unit_id or scanned_code
    std::string fileSha256;
    int64_t lastEntryIndex = 0;  // the file's last entry: the unit took the whole file
    RecordClock::time_point before{};  // rows that started before this unit's
};

struct EarlierOkAnswer {
    int64_t ticket = 0;          // AskEarlierOk's
    std::string unit;
    std::string endedAt;         // when that earlier attempt ended, FormatIsoTime form
};

// Whether the store takes rows now; a copy, taken at once.
struct RecordWriterStatus {
    bool writable = true;
    // Why not, in words; empty while writable. A write that takes long says whether another
    // program holds the store locked or the store's own work is slow.
    std::string problem;
    std::size_t waiting = 0;  // rows handed over and not yet written
    std::size_t written = 0;  // what the store has taken since the writer began: grows while it makes progress
};

// What a writer that gave up had not written.
struct AbandonedRows {
    // As the store would have held them, in the order they were handed over: id 0 for a row
    // the store never got; the store's id for a row it holds `running` whose end did not reach it.
    std::vector<Record> rows;
    // A write was still under way when the writer gave up: the first row may reach the store yet.
    bool firstInDoubt = false;
};

class RecordWriter {
public:
    using Clock = std::chrono::steady_clock;
    // The writer's own number for a row, known at once; the store's id follows when written.
    using Row = int64_t;

    RecordWriter(std::shared_ptr<RecordStore> store, std::function<void()> wake = {},
                 RecordWriterSettings settings = {});
    // Close with no grace.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // A `running` row for an attempt that begins now, or at `startedAt` (when it began,
    // however late it is handed over).
    Row Begin(const AttemptStart& start);
    Row Begin(const AttemptStart& start, RecordClock::time_point startedAt);
    // Ends `row` now, or at `endedAt`.
    void Finish(Row row, const AttemptEnd& end);
    void Finish(Row row, const AttemptEnd& end, RecordClock::time_point endedAt);
    // Names the unit `row` is for as soon as it is known, before the attempt ends; written
    // after the row's Begin however long that waits for the store.
    void NameUnit(Row row, const std::string& unitId);
    // What the receiver printed after `row`'s result (Finish), up to a quiet gap: added to the
    // row unless it was sent on meanwhile. Every finished row is closed so, once, with the
    // text (which may be empty); the writer lets go of the row then.
    void CloseRow(Row row, const std::string& textAfterResult);
    // A row begun at `startedAt` and ended now, in one go (an entry that was offered and
    // never taken); the writer's number for it.
    Row BeginAndFinish(const AttemptStart& start, RecordClock::time_point startedAt, const AttemptEnd& end);
    Row BeginAndFinish(const AttemptStart& start, RecordClock::time_point startedAt, const AttemptEnd& end,
                       RecordClock::time_point endedAt);

    // Looks for an earlier `ok` row of the unit for the file's last entry, in turn with the
    // writes; an answer comes (TakeAnswers) only when there is one. Returns the question's ticket.
    int64_t AskEarlierOk(const EarlierOkQuestion& question);
    std::vector<EarlierOkAnswer> TakeAnswers();

    RecordWriterStatus Status() const;
    // How many rows what still waits is for (a row's begin, unit and end count once; questions
    // not at all): what a program that ends says is left. Reads the whole queue.
    std::size_t RowsWaiting() const;
    // The rows finished since the last call, as stored, oldest first; each carries the
    // writer's number for it (Record::writerRow).
    std::vector<Record> TakeFinished();
    // Takes no more rows and ends the thread once every row handed over is written, or after
    // `grace` at the most; what was left then (waiting > 0: rows not written, and why).
    RecordWriterStatus Close(std::chrono::milliseconds grace);
    // Takes no more rows; the thread goes on writing what was handed over, however long the
    // store takes, until Abandon or Close.
    void StopTaking();
    // Takes no more rows and waits while the store takes them: until nothing waits, or until
    // `noProgress` passes without anything written. The status then (waiting > 0: the store
    // stopped taking rows, and why).
    RecordWriterStatus WaitWhileWriting(std::chrono::milliseconds noProgress);
    // Ends the thread without writing the rest; what was not written. A write under way is
    // left to end by itself, touching nothing else. Called once, by the thread that closes.
    AbandonedRows Abandon();

    const std::string& Path() const;
    // The store's clock.
    RecordClock::time_point Now() const;

private:
    // Takes no more rows and waits up to `grace` (and a little more for a write under way)
    // for the thread to end; whether it did (else it is left to end by itself).
    bool EndThread(std::chrono::milliseconds grace);

    struct State;
    // The thread shares this with the object; a thread still inside the store when Close's
    // grace runs out is left to finish on its own, touching nothing else.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace KelmorToolSet
