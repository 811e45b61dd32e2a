/*
 * Fills a record database with made-up upgrade history and reads back its highest row id.
 * RecordStore first sets up the file and is closed again; a plain SQLite connection then drops the
 * indexes, inserts the rows in one transaction and builds the indexes again. Failures in the fill
 * surface as std::runtime_error through Db, while StoreRows answers 0 instead.
 */
#include "HistoryStore.h"

#include <chrono>
#include <sqlite3.h>
#include <stdexcept>
#include <utility>
#include <vector>

#include "records/IsoTime.h"
#include "records/RecordStore.h"

namespace bench {

using namespace KelmorToolSet;

namespace {

class Db {
public:
    explicit Db(const std::string& path)
    {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            Fail("open");
    }
    ~Db() { sqlite3_close(db_); }
    void Execute(const std::string& sql)
    {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail(sql);
    }
    // The caller owns the statement and must finalize it before the Db closes, since sqlite3_close
    // refuses while statements remain.
    sqlite3_stmt* Prepare(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            Fail(sql);
        return statement;
    }
    // Keeps the first 60 characters of the statement, enough to recognise the long INSERT, and
    // adds SQLite's message for the latest error on this connection.
    [[noreturn]] void Fail(const std::string& doing) const
    {
        throw std::runtime_error("history store: " + doing.substr(0, 60) + ": " + sqlite3_errmsg(db_));
    }
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Drops the table's indexes; the statements that make them again.
std::vector<std::string> DropIndexes(Db& db)
{
    std::vector<std::pair<std::string, std::string>> found;
    // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have a null sql and cannot be
    // dropped, so the query leaves them out.
    sqlite3_stmt* list =
        db.Prepare("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'upgrades' AND sql IS NOT NULL");
    while (sqlite3_step(list) == SQLITE_ROW)
        found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(list, 1)));
    // The list is read to its end and finalized before the first DROP, which SQLite refuses while
    // a SELECT is still running on the connection.
    sqlite3_finalize(list);
    std::vector<std::string> made;
    for (const auto& [name, sql] : found) {
        db.Execute("DROP INDEX " + name);
        made.push_back(sql);
    }
    return made;
}

}  // namespace

void FillHistoryStore(const std::string& path, int64_t rows, const std::string& fileSha256)
{
    {
        // The inner scope closes the store before the second connection changes the journal mode,
        // which needs the file to itself.
        RecordStoreOptions options;
        options.station = "line-4";
        RecordStore made(path, options);
    }
    Db db(path);
    // One writer, no one reading: no log to keep, no syncing before the end.
    db.Execute("PRAGMA journal_mode = DELETE");
    db.Execute("PRAGMA synchronous = OFF");
    const std::vector<std::string> indexes = DropIndexes(db);
    db.Execute("BEGIN");
    sqlite3_stmt* insert = db.Prepare(
        "INSERT INTO upgrades (started_at, ended_at, station, program, version, port, file_path, file_sha256, "
        "entry_index, entry_id, software_version, data_type_name, result, bytes_sent, duration_ms, invalid_frames, "
        "receiver_text, pid, process_start, forwarded_at, port_label, unit_id, entry_count) VALUES "
        "(?1, ?2, 'line-4', 'upgradectl', '0.9.0', ?3, '/srv/files/app.rs232', ?4, 0, -1, 'V2.31', 'APP', ?5, "
        "16384, 58000, 0, ?6, 4242, '', ?2, ?7, ?8, 1)");
    const std::string after = "\r\nerase ok\r\nwrite ok\r\nverify ok\r\nflash 8 MiB, bad blocks 0\r\n"
                              "checksum 0x5a17c3e9\r\nUpgrade OK!\r\n";
    constexpr int64_t kTwoYearsMs = 2LL * 365 * 86'400'000;
    const int64_t last = std::chrono::duration_cast<std::chrono::milliseconds>(
                             (RecordClock::now() - std::chrono::hours(24)).time_since_epoch())
                             .count();
    // Spreads the rows evenly over two years: 1000 rows give 63072000 ms, about 17.5 hours. The
    // inner max avoids dividing by zero rows, the outer one keeps the step at 1 ms or more.
    const int64_t step = std::max<int64_t>(1, kTwoYearsMs / std::max<int64_t>(rows, 1));
    for (int64_t i = 0; i < rows; ++i) {
        // Row 0 starts two years before `last`, the final row one step before it, so start times
        // rise with the insert order.
        const int64_t startMs = last - (rows - i) * step;
        const std::string startedAt = FormatIsoMilliseconds(startMs);
        // The 58000 must match the duration_ms written in the INSERT. This value also fills
        // forwarded_at, as ?2 appears twice there.
        const std::string endedAt = FormatIsoMilliseconds(startMs + 58000);
        const std::string port = "/dev/ttyUSB" + std::to_string(i % 16);
        const std::string label = "slot " + std::to_string(i % 16 + 1);
        const std::string unit = "HIST" + std::to_string(10'000'000 + i);
        const std::string said = "Boot loader 1.2 (c) 2019\r\nS/N: " + unit + after;
        // One row in ten fails: 7, 17, 27 and so on.
        const bool ok = i % 10 != 7;
        // SQLITE_TRANSIENT makes SQLite copy the text; the result below is a literal that outlives
        // the statement, so SQLITE_STATIC will do.
        sqlite3_bind_text(insert, 1, startedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, endedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, port.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, fileSha256.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, ok ? "ok" : "failed", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, said.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, label.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 8, unit.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            db.Fail("insert");
        // A stepped statement takes new bindings only after a reset.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Execute("COMMIT");
    // Building an index once over the finished table costs less than updating it at each insert.
    for (const std::string& index : indexes)
        db.Execute(index);
    // WAL mode is stored in the file, so later connections find it set.
    db.Execute("PRAGMA journal_mode = WAL");
}

int64_t StoreRows(const std::string& path)
{
    sqlite3* db = nullptr;
    int64_t rows = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        // This is the highest id, which equals the number of rows while ids run from 1 without
        // gaps. On an empty table max gives NULL, read as 0.
        if (sqlite3_prepare_v2(db, "SELECT max(id) FROM upgrades", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            rows = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace bench
