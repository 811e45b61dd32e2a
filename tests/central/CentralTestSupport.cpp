/*
 * Gives tests one view of two sides: finished rows in a local SQLite store and rows in
 * PostgreSQL's `upgrades` table. Both are turned into the same RowKey tuple, so the sets compare
 * directly, and a polling helper waits for the two to agree. Other helpers build small stores with
 * known rows or take the central schema back to an earlier shape. Helpers given a URL or a path
 * open what they need and close it on return, so they share no state between calls.
 */
#include "CentralTestSupport.h"

#include <thread>

#include "central/PgConnection.h"
#include "records/ForwardingLedger.h"
#include "records/RecordFields.h"
#include "records/RecordStore.h"
#include "records/SqliteDatabase.h"

using namespace KelmorToolSet;

namespace {

// Cuts at each ", " and keeps the order. A list without a separator gives one element: "pid"
// becomes {"pid"}, and "job_name, job_sha256" becomes {"job_name", "job_sha256"}.
std::vector<std::string> SplitColumns(const std::string& list)
{
    std::vector<std::string> columns;
    std::size_t start = 0;
    for (std::size_t comma; (comma = list.find(", ", start)) != std::string::npos; start = comma + 2)
        columns.push_back(list.substr(start, comma - start));
    // The last name has no separator after it, so the loop never adds it.
    columns.push_back(list.substr(start));
    return columns;
}

}  // namespace

// to_regclass answers NULL rather than an error for a missing table, so a database without the
// table gives an empty set here instead of an exception.
std::multiset<RowKey> CentralRows(const std::string& url)
{
    std::multiset<RowKey> rows;
    PgConnection db(url, PgConnection::Clock::now() + std::chrono::seconds(30));
    // No table yet: nothing was made there.
    if (db.Execute("SELECT to_regclass('upgrades') IS NULL", PgConnection::Clock::now() + std::chrono::seconds(30))
            .Text(0, 0) == "t")
        return rows;
    // The casts and the format make the cells match the store's own text: UTC, three digits of
    // milliseconds and a closing Z, as in "T08:01:00.000Z". With any other format, equal rows
    // would compare as different from those of LocalRows.
    const PgResult result = db.Execute(
        "SELECT store_id::text, station, id, port, result, "
        "to_char(started_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') FROM upgrades",
        PgConnection::Clock::now() + std::chrono::seconds(30));
    for (int i = 0; i < result.Rows(); ++i)
        rows.insert({result.Text(i, 0), result.Text(i, 1), result.Number(i, 2), result.Text(i, 3), result.Text(i, 4),
                     result.Text(i, 5)});
    return rows;
}

std::multiset<std::string> Submitters(const std::string& url)
{
    PgConnection db(url, PgConnection::Clock::now() + std::chrono::seconds(30));
    const PgResult result =
        db.Execute("SELECT submitted_by FROM upgrades", PgConnection::Clock::now() + std::chrono::seconds(30));
    std::multiset<std::string> logins;
    for (int i = 0; i < result.Rows(); ++i)
        logins.insert(result.Text(i, 0));
    return logins;
}

// -X skips the user's psqlrc and -q -At leaves bare values, so the output doesn't depend on the
// machine's settings. ON_ERROR_STOP=1 belongs with the exit code that callers look at.
testsupport::ProcessResult Psql(const std::string& url, const std::string& sql)
{
    return testsupport::RunProcess({"/usr/bin/psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-d", url, "-c", sql},
                                   {}, 60);
}

std::string AdminQuery(const std::string& url, const std::string& sql)
{
    // A lambda, not a fixed time, so that the connection and the statement each get a full 60
    // seconds.
    const auto soon = [] { return PgConnection::Clock::now() + std::chrono::seconds(60); };
    PgConnection db(url, soon());
    const PgResult result = db.Execute(sql, soon());
    return result.IsNull(0, 0) ? "(null)" : result.Text(0, 0);
}

// Works backwards from the newest schema, so the tables must be complete when it starts: the DROP
// statements have no IF EXISTS and fail on a second run. The ownership changes come last.
void MakeTablesOlder(const std::string& adminUrl, int version, const std::string& owner)
{
    const auto soon = [] { return PgConnection::Clock::now() + std::chrono::seconds(60); };
    PgConnection db(adminUrl, soon());
    // Policies go before the functions and the logins table, because PostgreSQL refuses to drop an
    // object that a policy still depends on.
    for (const char* policy : {"upgradetool_station_adds", "upgradetool_station_reads", "upgradetool_reader_reads"})
        db.Execute(std::string("DROP POLICY ") + policy + " ON upgrades", soon());
    db.Execute("DROP FUNCTION upgradetool_may_write(text), upgradetool_my_stations()", soon());
    db.Execute("DROP TABLE upgradetool_logins", soon());
    // The old key is dropped and the new one added in one statement, so the table is never left
    // without a primary key.
    db.Execute("ALTER TABLE upgrades DISABLE ROW LEVEL SECURITY, DROP CONSTRAINT upgrades_pkey, "
               "ADD PRIMARY KEY (station, id, store_id)",
               soon());
    // The columns each version from 2 on added (version 6 added none).
    const char* const added[] = {"port_label, unit_id, scanned_code", "job_name, job_sha256", "submitted_by",
                                 "entry_count", "", "pid"};
    // added[0] belongs to version 2, hence the index later - 2. For version 3 the loop drops
    // submitted_by (4) and entry_count (5), skips the empty entry (6) and drops pid (7).
    for (int later = version + 1; later <= 7; ++later) {
        if (*added[later - 2] == '\0')
            continue;
        // Builds one statement per version: the first column brings the ALTER TABLE, later ones
        // only a comma, as in "ALTER TABLE upgrades DROP COLUMN job_name, DROP COLUMN job_sha256".
        std::string drop;
        for (const std::string& column : SplitColumns(added[later - 2]))
            drop += (drop.empty() ? "ALTER TABLE upgrades DROP COLUMN " : ", DROP COLUMN ") + column;
        db.Execute(drop, soon());
    }
    db.Execute("UPDATE upgradetool_schema SET version = " + std::to_string(version), soon());
    db.Execute("ALTER TABLE upgrades OWNER TO " + owner, soon());
    db.Execute("ALTER TABLE upgradetool_schema OWNER TO " + owner, soon());
}

// Rows still "running" are left out, as only finished ones are compared. The store's identity
// fills the first field, where the central rows have store_id.
std::set<RowKey> LocalRows(const std::string& storePath)
{
    RecordStore store(storePath);
    const std::string identity = ForwardingLedger(storePath).Identity();
    std::set<RowKey> rows;
    for (const Record& r : store.Query({}))
        if (r.result != "running")
            rows.insert({identity, r.station, r.id, r.port, r.result, r.startedAt});
    return rows;
}

int64_t WaitingRows(const std::string& storePath)
{
    return ForwardingLedger(storePath).Backlog().rows;
}

// The condition is tried before the clock is looked at, so it runs at least once even with
// `seconds` 0. An exception counts as "not yet"; if it keeps coming, the result is false and its
// message is lost. A slow condition can overrun the deadline, since it isn't interrupted.
bool Eventually(const std::function<bool()>& condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        try {
            if (condition())
                return true;
        } catch (const std::exception&) {
            // The server or the store may be between states; ask again.
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

std::string NewStore(const TempDir& dir, const std::string& station)
{
    const std::string path = dir.Path(station + ".sqlite");
    RecordStoreOptions options;
    options.station = station;
    // Constructed only for its effect on the file; it closes at the end of the scope, before the
    // caller gets the path.
    RecordStore store(path, options);
    return path;
}

std::string StoreOfFourRows(const TempDir& dir, const std::string& port)
{
    const std::string path = NewStore(dir, "line-4");
    SqliteDatabase store(path, 5000);
    // The id is also the last digit of the minute, so ids 1 to 4 start at 08:01 to 08:04 and every
    // row has its own time. More than nine rows would break the format.
    for (int64_t id = 1; id <= 4; ++id)
        AddRecord(store, FinishedRecord(id, "line-4", "2026-12-17T08:0" + std::to_string(id) + ":00.000Z", port, "ok"));
    return path;
}

Record FinishedRecord(int64_t id, const std::string& station, const std::string& startedAt, const std::string& port,
                      const std::string& result)
{
    Record r;
    r.id = id;
    r.startedAt = startedAt;
    r.endedAt = startedAt;
    r.station = station;
    r.program = "upgradectl";
    r.version = "test";
    r.port = port;
    r.filePath = "/srv/app.rs232";
    r.fileSha256 = std::string(64, 'c');
    r.softwareVersion = "V7";
    r.dataTypeName = "APP";
    r.result = result;
    r.bytesSent = 6000;
    r.durationMs = 0;
    r.receiverText = "Upgrade OK!\r\n";
    return r;
}

// Names, placeholders and bound values all come from RecordColumns() in the same order, so a new
// column there needs no change here.
void AddRecord(SqliteDatabase& store, const Record& record)
{
    // Every interface column by name, and the writer's process id the table also wants.
    std::string names = "pid", values = "0";
    for (const RecordColumn& column : RecordColumns()) {
        names += std::string(", ") + column.name;
        values += ", ?";
    }
    SqliteStatement insert = store.Prepare("INSERT INTO upgrades (" + names + ") VALUES (" + values + ")");
    // SQLite numbers placeholders from 1. The pid is a literal 0 in the statement and takes no
    // number, so the first record column is 1.
    int index = 1;
    for (const RecordColumn& column : RecordColumns()) {
        const FieldValue value = column.get(record);
        if (const auto* number = std::get_if<int64_t>(&value))
            insert.Bind(index, *number);
        else if (const auto* text = std::get_if<std::string>(&value))
            insert.Bind(index, *text);
        else
            insert.BindNull(index);
        ++index;
    }
    insert.Step();
}
