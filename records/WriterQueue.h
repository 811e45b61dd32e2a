#pragma once
// RecordWriter's inside: what waits in its queue, what it knows of rows it began in the store,
// the state its thread shares with the object, and the rows a writer that gives up leaves
// unwritten. Used by RecordWriter alone (RecordWriter.cpp, RecordWriterEnd.cpp).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RecordStore.h"
#include "RecordWriter.h"

namespace KelmorToolSet {

struct WriterOperation {
    enum class Kind {
        Begin,         // a running row
        Finish,        // ends a row begun before
        Whole,         // a row begun and ended in one go
        NameUnit,      // the unit id of a row begun before, while its attempt runs
        CloseRow,      // what was printed after a finished row's result; the row is let go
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

// A row the store holds `running`, as it was begun: what its end is written onto.
struct BegunRow {
    int64_t id = 0;  // the store's
    AttemptStart start;
    RecordClock::time_point startedAt{};
};

// The thread shares this with the object; a thread still inside the store when Close's grace
// runs out is left to finish on its own, touching nothing else.
struct RecordWriter::State {
    State(std::shared_ptr<RecordStore> s, std::function<void()> w, RecordWriterSettings settings)
        : store(std::move(s)), path(store->Path()), wake(std::move(w)), settings(settings)
    {
    }

    void Run();
    bool Perform(const WriterOperation& operation, std::string& problem);
    void Began(const WriterOperation& operation, int64_t id)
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
    void Answer(const WriterOperation& operation);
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
    std::deque<WriterOperation> queue;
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

// The rows that `queue` would have written, as the store would have held them: id 0 for a row
// the store never got; the store's id for a row it holds `running` whose end or unit never
// reached it. Questions are left out, and so is text after the result of a row the store holds
// finished. `store` gives the station, program and version.
std::vector<Record> UnwrittenRecords(const std::deque<WriterOperation>& queue,
                                     const std::map<RecordWriter::Row, BegunRow>& begun,
                                     const RecordStoreOptions& store);

}  // namespace KelmorToolSet
