// The report's rows from the local records store, read-only: a report never creates, migrates
// or locks a store for writing, so it can run beside the stations that write it. A store of an
// older version is read as it is: a column it does not have yet reads as unknown (NULL).
#include <filesystem>
#include <set>
#include <sqlite3.h>

#include "ReceiverLastLine.h"
#include "ReportSources.h"
#include "records/RecordFields.h"
#include "records/RecordQuery.h"
#include "records/RecordStoreError.h"
#include "records/SqliteError.h"
#include "records/SqliteStatement.h"

namespace KelmorToolSet {

namespace {

// A station writing its rows holds the file only for a moment; wait that long for it.
constexpr int kBusyTimeoutMs = 5000;

// Only the columns a ReportRow takes; the receiver's text only where a unit failed, as the
// rest of it is never shown and it is the largest column by far.
const char* const kColumns =
    "SELECT station, port, port_label, started_at, ended_at, result, duration_ms, unit_id, scanned_code, "
    "entry_index, software_version, pid, process_start, "
    "CASE WHEN result = 'failed' THEN receiver_text END, entry_count, file_sha256 FROM upgrades";

SqliteError LastError(sqlite3* db, int code)
{
    return SqliteError(db ? sqlite3_extended_errcode(db) : code, db ? sqlite3_system_errno(db) : 0,
                       db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

class ReadOnlyStore {
public:
    explicit ReadOnlyStore(const std::string& path) : path_(path)
    {
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), error))
            throw RecordStoreError(path, "read",
                                   std::filesystem::exists(std::filesystem::u8path(path), error)
                                       ? "it is not a file"
                                       : "there is no such file (nothing recorded there yet, or a mistyped path)");
        const int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (code != SQLITE_OK) {
            const SqliteError failure = LastError(db_, code);
            sqlite3_close(db_);
            throw RecordStoreError(path, "read", failure);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // A report reads the whole range once: mapping the file spares a copy of every page.
        sqlite3_exec(db_, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    }
    ~ReadOnlyStore() { sqlite3_close(db_); }
    ReadOnlyStore(const ReadOnlyStore&) = delete;
    ReadOnlyStore& operator=(const ReadOnlyStore&) = delete;

    sqlite3* Handle() const { return db_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

std::set<std::string> ColumnsOfUpgrades(const ReadOnlyStore& store)
{
    std::set<std::string> columns;
    SqliteStatement info(store.Handle(), "PRAGMA main.table_info(upgrades)");
    while (info.Step())
        columns.insert(info.Text(1));
    return columns;
}

// A store of an older version lacks the columns added since: a temporary view of the same name
// (temporary objects come first in a name's lookup, and live only in this connection) adds
// each as NULL, so every question reads the same whatever the version. The file is not touched.
bool ReadMissingColumnsAsUnknown(const ReadOnlyStore& store)
{
    const std::set<std::string> present = ColumnsOfUpgrades(store);
    if (present.empty())
        throw RecordStoreError(store.Path(), "read", "it holds no table of upgrades: it is not a records store");
    std::string missing;
    for (const std::string& column : RecordColumnNames())
        if (!present.count(column))
            missing += ", NULL AS " + column;
    if (missing.empty())
        return false;
    SqliteStatement(store.Handle(), "CREATE TEMP VIEW upgrades AS SELECT *" + missing + " FROM main.upgrades").Step();
    return true;
}

struct IdSpan {
    int64_t first = 0, last = -1;
};

// The ids of the rows started within the filter's time range, read off the index on
// started_at alone (it holds each row's id).
IdSpan IdsInRange(const ReadOnlyStore& store, const RecordFilter& filter)
{
    RecordFilter range;
    range.since = filter.since;
    range.until = filter.until;
    SqliteStatement span(store.Handle(), "SELECT min(id), max(id) FROM upgrades" + RecordFilterWhereSql(range));
    BindRecordFilter(span, range);
    if (!span.Step() || span.IsNull(0))
        return {};
    return {span.Int(0), span.Int(1)};
}

// Column values copied into the row the reader reuses: assigning into the same strings keeps
// their memory, so a million rows do not mean a million allocations.
void AssignText(sqlite3_stmt* statement, int column, std::string& text)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    text.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void AssignOptionalText(sqlite3_stmt* statement, int column, std::optional<std::string>& text)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        text.reset();
        return;
    }
    if (!text)
        text.emplace();
    AssignText(statement, column, *text);
}

void ReadRow(sqlite3_stmt* statement, ReportRow& row)
{
    AssignText(statement, 0, row.station);
    AssignText(statement, 1, row.port);
    AssignOptionalText(statement, 2, row.portLabel);
    AssignText(statement, 3, row.startedAt);
    AssignOptionalText(statement, 4, row.endedAt);
    AssignText(statement, 5, row.result);
    if (sqlite3_column_type(statement, 6) == SQLITE_NULL)
        row.durationMs.reset();
    else
        row.durationMs = sqlite3_column_int64(statement, 6);
    AssignOptionalText(statement, 7, row.unitId);
    AssignOptionalText(statement, 8, row.scannedCode);
    row.entryIndex = sqlite3_column_int64(statement, 9);
    AssignText(statement, 10, row.softwareVersion);
    row.pid = sqlite3_column_int64(statement, 11);
    AssignText(statement, 12, row.processStart);
    if (sqlite3_column_type(statement, 14) == SQLITE_NULL)
        row.entryCount.reset();
    else
        row.entryCount = sqlite3_column_int64(statement, 14);
    AssignText(statement, 15, row.fileSha256);
    row.receiverLastLine.clear();
    if (sqlite3_column_type(statement, 13) != SQLITE_NULL) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 13));
        row.receiverLastLine =
            ReceiverLastLine(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 13))));
    }
}

// In the order of the ids: the order the store wrote its rows in, which a wall clock stepped
// back does not change. The rows are walked by id between the range's first and last (the
// table is kept in that order) rather than found through the index on started_at and sorted;
// a store read through the view of an older version is sorted, as a view takes no such hint.
void ReadRows(const ReadOnlyStore& store, const RecordFilter& filter, bool throughView, const ReportRowSink& sink)
{
    RecordFilter unlimited = filter;
    unlimited.limit.reset();
    unlimited.offset.reset();
    const IdSpan ids = IdsInRange(store, unlimited);
    if (ids.last < ids.first)
        return;
    // The filter's conditions as the store's own questions write and bind them, so a report
    // selects exactly the rows `records` shows.
    const std::string sql = std::string(kColumns) + (throughView ? "" : " NOT INDEXED") +
                            RecordFilterWhereSql(unlimited) + " AND id BETWEEN " + std::to_string(ids.first) +
                            " AND " + std::to_string(ids.last) + " ORDER BY id";
    SqliteStatement select(store.Handle(), sql);
    BindRecordFilter(select, unlimited);
    ReportRow row;
    while (select.Step()) {
        ReadRow(select.Handle(), row);
        sink(row);
    }
}

}  // namespace

void ReadLocalReportRows(const std::string& storePath, const RecordFilter& filter, const ReportRowSink& sink)
{
    ReadOnlyStore store(storePath);
    try {
        const bool throughView = ReadMissingColumnsAsUnknown(store);
        ReadRows(store, filter, throughView, sink);
    } catch (const SqliteError& error) {
        throw RecordStoreError(storePath, "read", error);
    }
}

}  // namespace KelmorToolSet
