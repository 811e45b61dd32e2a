// The report's rows from the local records store, read-only: a report never creates, migrates
// or locks a store for writing, so it can run beside the stations that write it. A store of an
// older version is read as it is: a column it does not have yet reads as unknown (NULL).
#include <filesystem>
#include <memory>
#include <set>

#include "ReceiverLastLine.h"
#include "ReportSources.h"
#include "records/RecordFields.h"
#include "records/RecordQuery.h"
#include "records/RecordStoreError.h"
#include "records/SqliteDatabase.h"
#include "records/SqliteError.h"
#include "records/SqliteStatement.h"

namespace KelmorToolSet {

namespace {

// A station writing its rows holds the file only for a moment; wait that long for it.
constexpr int kBusyTimeoutMs = 5000;

// The report's columns, then the receiver's text only where a unit failed, as the rest of it
// is never shown and it is the largest column by far.
std::string SelectReportColumnsSql(const std::vector<const RecordColumn*>& columns)
{
    std::string list;
    for (const RecordColumn* column : columns)
        list += (list.empty() ? "SELECT " : ", ") + std::string(column->name);
    return list + ", CASE WHEN result = 'failed' THEN receiver_text END FROM upgrades";
}

// The store opened for reading only; a path that is no file is refused with the reason.
std::unique_ptr<SqliteDatabase> OpenForReading(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), error))
        throw RecordStoreError(path, "read",
                               std::filesystem::exists(std::filesystem::u8path(path), error)
                                   ? "it is not a file"
                                   : "there is no such file (nothing recorded there yet, or a mistyped path)");
    auto db = std::make_unique<SqliteDatabase>(path, kBusyTimeoutMs, SqliteDatabase::Access::ReadOnly);
    // A report reads the whole range once: mapping the file spares a copy of every page.
    db->PragmaText("mmap_size = 1073741824");
    return db;
}

std::set<std::string> ColumnsOfUpgrades(SqliteDatabase& db)
{
    std::set<std::string> columns;
    SqliteStatement info = db.Prepare("PRAGMA main.table_info(upgrades)");
    while (info.Step())
        columns.insert(info.Text(1));
    return columns;
}

// A store of an older version lacks the columns added since: a temporary view of the same name
// (temporary objects come first in a name's lookup, and live only in this connection) adds
// each as NULL, so every question reads the same whatever the version. The file is not touched.
bool ReadMissingColumnsAsUnknown(SqliteDatabase& db, const std::string& path)
{
    const std::set<std::string> present = ColumnsOfUpgrades(db);
    if (present.empty())
        throw RecordStoreError(path, "read", "it holds no table of upgrades: it is not a records store");
    std::string missing;
    for (const RecordColumn& column : StoredColumns())
        if (!present.count(column.name))
            missing += ", NULL AS " + std::string(column.name);
    if (missing.empty())
        return false;
    db.Prepare("CREATE TEMP VIEW upgrades AS SELECT *" + missing + " FROM main.upgrades").Step();
    return true;
}

struct IdSpan {
    int64_t first = 0, last = -1;
};

// The ids of the rows started within the filter's time range, read off the index on
// started_at alone (it holds each row's id).
IdSpan IdsInRange(SqliteDatabase& db, const RecordFilter& filter)
{
    RecordFilter range;
    range.since = filter.since;
    range.until = filter.until;
    SqliteStatement span = db.Prepare("SELECT min(id), max(id) FROM upgrades" + RecordFilterWhereSql(range));
    BindRecordFilter(span, range);
    if (!span.Step() || span.IsNull(0))
        return {};
    return {span.Int(0), span.Int(1)};
}

// In the order of the ids: the order the store wrote its rows in, which a wall clock stepped
// back does not change. The rows are walked by id between the range's first and last (the
// table is kept in that order) rather than found through the index on started_at and sorted;
// a store read through the view of an older version is sorted, as a view takes no such hint.
// One row is read into again and again: its texts keep their memory, so a million rows do not
// mean a million allocations.
void ReadRows(SqliteDatabase& db, const RecordFilter& filter, bool throughView, const ReportRowSink& sink)
{
    RecordFilter unlimited = filter;
    unlimited.limit.reset();
    unlimited.offset.reset();
    const IdSpan ids = IdsInRange(db, unlimited);
    if (ids.last < ids.first)
        return;
    const std::vector<const RecordColumn*> columns = ReportColumns(kLocalOnly);
    const int receiverText = static_cast<int>(columns.size());
    // The filter's conditions as the store's own questions write and bind them, so a report
    // selects exactly the rows `records` shows.
    const std::string sql = SelectReportColumnsSql(columns) + (throughView ? "" : " NOT INDEXED") +
                            RecordFilterWhereSql(unlimited) + " AND id BETWEEN " + std::to_string(ids.first) +
                            " AND " + std::to_string(ids.last) + " ORDER BY id";
    SqliteStatement select = db.Prepare(sql);
    BindRecordFilter(select, unlimited);
    ReportRow row;
    while (select.Step()) {
        ReadColumns(select, columns, row);
        row.receiverLastLine.clear();
        if (!select.IsNull(receiverText))
            row.receiverLastLine = ReceiverLastLine(select.TextView(receiverText));
        sink(row);
    }
}

}  // namespace

void ReadLocalReportRows(const std::string& storePath, const RecordFilter& filter, const ReportRowSink& sink)
{
    try {
        const std::unique_ptr<SqliteDatabase> db = OpenForReading(storePath);
        const bool throughView = ReadMissingColumnsAsUnknown(*db, storePath);
        ReadRows(*db, filter, throughView, sink);
    } catch (const SqliteError& error) {
        throw RecordStoreError(storePath, "read", error);
    }
}

}  // namespace KelmorToolSet
