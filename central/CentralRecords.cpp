/*
 * Answers record questions from the central database over one connection. ForEach walks a cursor
 * inside a read-only transaction and hands each row to a callback, Query gathers that same walk
 * into a vector, and Summarize has the server do the counting. Both paths ask HasTable first, so
 * missing tables give an empty answer. Each exchange gets a fresh deadline, which leaves a long
 * export without a limit on its total time.
 */
#include "CentralRecords.h"

#include "CentralRows.h"
#include "CentralSchema.h"
#include "PgConnection.h"

namespace KelmorToolSet {

namespace {

constexpr int kFetchRows = 1000;

}  // namespace

// `answerTime_` must be set before the body runs, because Deadline() reads it for the connection.
CentralRecords::CentralRecords(const CentralAddress& address, std::chrono::seconds answerTime) : answerTime_(answerTime)
{
    db_ = std::make_unique<PgConnection>(address, Deadline());
}

// Defined here because the header only forward-declares PgConnection, and unique_ptr needs the
// complete type to delete it.
CentralRecords::~CentralRecords() = default;

std::chrono::steady_clock::time_point CentralRecords::Deadline() const
{
    return std::chrono::steady_clock::now() + answerTime_;
}

bool CentralRecords::HasTable()
{
    return ReadableCentralTable(*db_, Deadline());
}

void CentralRecords::ForEach(const RecordFilter& filter, const std::function<bool(const Record&)>& row)
{
    if (!HasTable())
        return;
    // A cursor, so that an export of every row never holds them all.
    db_->Execute("BEGIN READ ONLY", Deadline());
    db_->Execute("DECLARE records NO SCROLL CURSOR FOR " + SelectCentralSql(filter), CentralFilterParams(filter),
                 Deadline());
    for (bool more = true; more;) {
        const PgResult batch = db_->Execute("FETCH " + std::to_string(kFetchRows) + " FROM records", Deadline());
        // A short batch marks the end. For 2500 rows the fetches bring 1000, 1000 and 500; for
        // exactly 2000, a third, empty fetch ends the loop.
        more = batch.Rows() == kFetchRows;
        for (int i = 0; i < batch.Rows(); ++i)
            if (!row(ReadCentralRecord(batch, i))) {
                more = false;
                break;
            }
    }
    db_->Execute("COMMIT", Deadline());
}

std::vector<Record> CentralRecords::Query(const RecordFilter& filter)
{
    std::vector<Record> records;
    ForEach(filter, [&](const Record& record) {
        records.push_back(record);
        return true;
    });
    return records;
}

std::vector<SummaryRow> CentralRecords::Summarize(const RecordFilter& filter)
{
    std::vector<SummaryRow> rows;
    if (!HasTable())
        return rows;
    RecordFilter unlimited = filter;
    unlimited.limit.reset();
    const PgResult result = db_->Execute(SummarizeCentralSql(unlimited), CentralFilterParams(unlimited), Deadline());
    for (int i = 0; i < result.Rows(); ++i) {
        SummaryRow row;
        row.day = result.Text(i, 0);
        row.station = result.Text(i, 1);
        row.port = result.Text(i, 2);
        row.ok = result.Number(i, 3);
        row.failed = result.Number(i, 4);
        row.other = result.Number(i, 5);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace KelmorToolSet
