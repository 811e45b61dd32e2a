#include "WriterQueue.h"

#include "RecordRows.h"

namespace KelmorToolSet {

namespace {

// The row a queued start stands for, without the process's own marks: the rows left for a
// person to see name what the unit did, not which process held them.
Record Started(const AttemptStart& start, RecordClock::time_point at, const RecordStoreOptions& store)
{
    return RunningRow(start, at, store, ProcessIdentity{});
}

void Ended(Record& row, const AttemptEnd& end, RecordClock::time_point startedAt, RecordClock::time_point at)
{
    row.endedAt = FormatIsoTime(at);
    row.result = std::string(ResultName(end.result));
    row.bytesSent = end.bytesSent;
    row.invalidFrames = end.invalidFrames;
    row.receiverText = end.receiverText;
    row.durationMs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(at - startedAt).count());
    if (end.unitId)
        row.unitId = end.unitId;
}

// The rows in the order their first operation was handed over.
struct Folded {
    std::map<RecordWriter::Row, std::size_t> index;
    std::map<RecordWriter::Row, RecordClock::time_point> startedAt;
    std::vector<Record> rows;

    Record* Find(RecordWriter::Row row)
    {
        const auto found = index.find(row);
        return found == index.end() ? nullptr : &rows[found->second];
    }
    Record& Add(RecordWriter::Row row, Record record, RecordClock::time_point started)
    {
        index[row] = rows.size();
        startedAt[row] = started;
        rows.push_back(std::move(record));
        return rows.back();
    }
};

}  // namespace

std::vector<Record> UnwrittenRecords(const std::deque<WriterOperation>& queue,
                                     const std::map<RecordWriter::Row, BegunRow>& begun,
                                     const RecordStoreOptions& store)
{
    Folded folded;
    // A row the store holds running, for an end or a name that did not reach it.
    const auto inStore = [&](RecordWriter::Row row) -> Record* {
        if (Record* found = folded.Find(row))
            return found;
        const auto known = begun.find(row);
        if (known == begun.end())
            return nullptr;  // its Begin was never handed over: nothing to say
        Record& added = folded.Add(row, Started(known->second.start, known->second.startedAt, store),
                                   known->second.startedAt);
        added.id = known->second.id;
        return &added;
    };
    for (const WriterOperation& operation : queue) {
        switch (operation.kind) {
        case WriterOperation::Kind::Begin:
            folded.Add(operation.row, Started(operation.start, operation.startedAt, store), operation.startedAt);
            break;
        case WriterOperation::Kind::Whole:
            Ended(folded.Add(operation.row, Started(operation.start, operation.startedAt, store), operation.startedAt),
                  operation.end, operation.startedAt, operation.endedAt);
            break;
        case WriterOperation::Kind::NameUnit:
            if (Record* row = inStore(operation.row))
                row->unitId = operation.unitId;
            break;
        case WriterOperation::Kind::Finish:
            if (Record* row = inStore(operation.row))
                Ended(*row, operation.end, folded.startedAt[operation.row], operation.endedAt);
            break;
        case WriterOperation::Kind::CloseRow:
            // Text after the result of a row not written either goes with it.
            if (Record* row = folded.Find(operation.row)) {
                row->receiverText += operation.text;
                if (row->receiverText.size() > RecordStore::kReceiverTextLimit)
                    row->receiverText.erase(0, row->receiverText.size() - RecordStore::kReceiverTextLimit);
            }
            break;
        case WriterOperation::Kind::AskEarlierOk:
            break;
        }
    }
    return folded.rows;
}

}  // namespace KelmorToolSet
