#pragma once
// RecordWriter's inside: what waits in its queue, what it knows of rows it began in the store,
// and the rows a writer that gives up leaves unwritten. Used by RecordWriter alone.
#include <cstdint>
#include <deque>
#include <map>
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

// The rows that `queue` would have written, as the store would have held them: id 0 for a row
// the store never got; the store's id for a row it holds `running` whose end or unit never
// reached it. Questions are left out, and so is text after the result of a row the store holds
// finished. `store` gives the station, program and version.
std::vector<Record> UnwrittenRecords(const std::deque<WriterOperation>& queue,
                                     const std::map<RecordWriter::Row, BegunRow>& begun,
                                     const RecordStoreOptions& store);

}  // namespace KelmorToolSet
