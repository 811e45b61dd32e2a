// What the report makes of a unit's rows: which outcome counts as failed and which toward the
// fixture, when a package is done, the order a store wrote its rows in against a wall clock
// stepped back, and stores of older versions read as they are.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "records/IsoTime.h"
#include "records/RecordSchema.h"
#include "records/RecordStore.h"
#include "records/SqliteDatabase.h"
#include "report/ReportDocument.h"
#include "report/ReportSources.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using nlohmann::json;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;

std::string At(const std::string& hhmmss)
{
    return "2026-12-17T" + hhmmss + ".000Z";
}

std::string Plus(const std::string& startedAt, int64_t ms)
{
    return FormatIsoTime(*ParseIsoTime(startedAt, TimeBound::Start) + std::chrono::milliseconds(ms));
}

// One row of a unit on a port of station line-4, in one run of its program.
struct UnitRow {
    std::string port;
    std::string unit;
    int64_t entry = 0;
    std::optional<int64_t> entryCount = 1;
    std::string result = "ok";
    char file = 'a';                  // the file's SHA-256 is 64 of these
    std::string startedAt = At("08:00:00");
    int64_t durationMs = 30000;
};

ReportRow RowOf(const UnitRow& unit)
{
    ReportRow row;
    row.station = "line-4";
    row.port = unit.port;
    row.startedAt = unit.startedAt;
    row.endedAt = Plus(unit.startedAt, unit.durationMs);
    row.durationMs = unit.durationMs;
    row.result = unit.result;
    if (!unit.unit.empty())
        row.unitId = unit.unit;
    row.entryIndex = unit.entry;
    row.entryCount = unit.entryCount;
    row.fileSha256 = std::string(64, unit.file);
    row.softwareVersion = "SW0203";
    row.pid = 4100;
    row.processStart = "p-line-4";
    return row;
}

json DocumentOf(const std::vector<UnitRow>& rows)
{
    ReportScope scope;
    scope.filter.since = ParseIsoTime("2026-12-17T06:00", TimeBound::Start);
    scope.filter.until = ParseIsoTime("2026-12-17T11:59", TimeBound::End);
    ReportBuilder builder(scope);
    for (const UnitRow& row : rows)
        builder.Add(RowOf(row));
    return builder.Document();
}

json PortOf(const json& document, const std::string& port)
{
    for (const json& row : document["ports"])
        if (row["port"] == port)
            return row;
    return nullptr;
}

json Tally(int ok, int failed, int other)
{
    return {{"ok", ok}, {"failed", failed}, {"other", other}};
}

json TallyOf(const json& row)
{
    return {{"ok", row["ok"]}, {"failed", row["failed"]}, {"other", row["other"]}};
}

// A package's software is its last entry's (the application), not entry 0's (the loader): a
// unit that never reached the last entry is named by any row of that entry of its file, else by
// its job, else by its file.
TEST(ReportUnits, YieldPerSoftwareNamesThePackagesLastEntry)
{
    struct Named {
        UnitRow row;
        const char* version;
        const char* job;   // nullptr: made without one
        const char* file;
    };
    const std::vector<Named> rows = {
        {{"/dev/p0", "A", 0, 2, "ok", 'a'}, "LDR1", nullptr, "/srv/app.pck"},
        {{"/dev/p0", "A", 1, 2, "ok", 'a'}, "APP2", nullptr, "/srv/app.pck"},
        {{"/dev/p1", "B", 0, 2, "failed", 'a'}, "LDR1", nullptr, "/srv/app.pck"},
        {{"/dev/p2", "C", 0, 2, "failed", 'b'}, "LDR1", "line a", "/srv/other.pck"},
        {{"/dev/p3", "D", 0, 2, "timeout", 'c'}, "LDR1", nullptr, "C:\\jobs\\third.pck"},
        {{"/dev/p3", "E", 0, 1, "ok", 'd'}, "V9", nullptr, "/srv/single.rs232"},
    };
    ReportScope scope;
    scope.filter.since = ParseIsoTime("2026-12-17T06:00", TimeBound::Start);
    scope.filter.until = ParseIsoTime("2026-12-17T11:59", TimeBound::End);
    ReportBuilder builder(scope);
    for (const Named& named : rows) {
        ReportRow row = RowOf(named.row);
        row.softwareVersion = named.version;
        if (named.job)
            row.jobName = named.job;
        row.filePath = named.file;
        builder.Add(row);
    }
    const json expected = json::parse(R"([
        {"software_version": "APP2", "ok": 1, "failed": 1, "other": 0, "yield": 0.5},
        {"software_version": "V9", "ok": 1, "failed": 0, "other": 0, "yield": 1.0},
        {"software_version": "file third.pck", "ok": 0, "failed": 1, "other": 0, "yield": 0.0},
        {"software_version": "job line a", "ok": 0, "failed": 1, "other": 0, "yield": 0.0}])");
    EXPECT_EQ(builder.Document()["versions"], expected) << builder.Document()["versions"].dump(1);
}

// A unit is ok only when its newest row is ok and is its file's last entry; a row that does not
// say how many entries its file had goes by the highest entry any row of that file took.
TEST(ReportUnits, APackageIsOkOnlyAtItsLastEntry)
{
    struct Case {
        const char* what;
        std::vector<UnitRow> rows;    // unit U on /dev/p0; other units elsewhere
        json tally;                   // of /dev/p0
        const char* failureResult;    // how the failures name U; null when U is ok
    };
    const std::vector<Case> cases = {
        {"a single file", {{"/dev/p0", "U", 0, 1}}, Tally(1, 0, 0), nullptr},
        {"both entries", {{"/dev/p0", "U", 0, 2}, {"/dev/p0", "U", 1, 2}}, Tally(1, 0, 0), nullptr},
        {"left after the first entry", {{"/dev/p0", "U", 0, 2}}, Tally(0, 0, 1), "incomplete"},
        {"two of three entries", {{"/dev/p0", "U", 0, 3}, {"/dev/p0", "U", 1, 3}}, Tally(0, 0, 1), "incomplete"},
        {"the row a next start made", {{"/dev/p0", "U", 0, 2}, {"/dev/p0", "U", 1, 2, "interrupted"}},
         Tally(0, 0, 1), "interrupted"},
        {"failed on the second entry", {{"/dev/p0", "U", 0, 2}, {"/dev/p0", "U", 1, 2, "failed"}}, Tally(0, 1, 0),
         "failed"},
        {"count unknown, another unit took a second entry",
         {{"/dev/p0", "U", 0, std::nullopt, "ok", 'b'},
          {"/dev/p1", "W", 0, std::nullopt, "ok", 'b'},
          {"/dev/p1", "W", 1, std::nullopt, "ok", 'b'}},
         Tally(0, 0, 1), "incomplete"},
        {"count unknown, no row took a second entry",
         {{"/dev/p0", "U", 0, std::nullopt, "ok", 'c'}, {"/dev/p1", "W", 0, std::nullopt, "ok", 'c'}}, Tally(1, 0, 0),
         nullptr},
        {"count known beside rows that do not say it",
         {{"/dev/p0", "U", 0, 1, "ok", 'b'}, {"/dev/p1", "W", 1, std::nullopt, "ok", 'b'}}, Tally(1, 0, 0), nullptr},
    };
    for (const Case& c : cases) {
        const json document = DocumentOf(c.rows);
        EXPECT_EQ(TallyOf(PortOf(document, "/dev/p0")), c.tally) << c.what;
        bool named = false;
        for (const json& failure : document["failures"])
            named = named || (failure["ports"] == json({"/dev/p0"}) && failure["result"] == c.failureResult);
        EXPECT_EQ(named, c.failureResult != nullptr) << c.what << ": " << document["failures"];
    }
}

// Failed is `failed` or `timeout`; fixture health counts failed units in a row on a port, an ok
// one ends the run and any other outcome neither counts nor ends it.
TEST(ReportUnits, FailedAndTheFixtureCountAsTheStationDoes)
{
    struct Case {
        std::vector<std::string> results;  // one unit each, in this order
        json tally;
        int inARow;
    };
    const std::vector<Case> cases = {
        {{"failed", "timeout", "failed"}, Tally(0, 3, 0), 3},
        {{"failed", "port-lost", "canceled", "timeout", "interrupted", "incomplete", "running", "failed"},
         Tally(0, 3, 5), 3},
        {{"failed", "failed", "ok", "timeout", "port-lost"}, Tally(1, 3, 1), 1},
        {{"timeout", "a word of a later version"}, Tally(0, 1, 1), 1},
    };
    for (const Case& c : cases) {
        std::vector<UnitRow> rows;
        for (std::size_t i = 0; i < c.results.size(); ++i)
            rows.push_back({"/dev/p0", "U" + std::to_string(i), 0, 1, c.results[i]});
        const json port = PortOf(DocumentOf(rows), "/dev/p0");
        EXPECT_EQ(TallyOf(port), c.tally) << c.results.size();
        EXPECT_EQ(port["failed_in_a_row"], c.inARow) << c.results.size();
        EXPECT_EQ(port["check_fixture"], c.inARow >= 3) << c.results.size();
    }
}

void Check(sqlite3* db, int code)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// `rows` put into the store at `path` as they are, in this order (ids rising), in the columns the
// store's version has: up to schema 2 without the unit columns, up to 4 without entry_count.
void InsertRows(const std::string& path, const std::vector<UnitRow>& rows, int schema)
{
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(path.c_str(), &db));
    std::string columns =
        "started_at, ended_at, station, program, version, port, file_path, file_sha256, entry_index, entry_id, "
        "software_version, data_type_name, result, duration_ms, receiver_text, pid, process_start";
    std::string values = "?1, ?2, 'line-4', 'upgradectl', '1.0', ?3, '/srv/app.pck', ?4, ?5, -1, 'SW0203', 'APP', "
                         "?6, ?7, '', 4100, 'p-line-4'";
    if (schema >= 3) {
        columns += ", unit_id";
        values += ", ?8";
    }
    if (schema >= 5) {
        columns += ", entry_count";
        values += ", ?9";
    }
    sqlite3_stmt* insert = nullptr;
    Check(db, sqlite3_prepare_v2(db, ("INSERT INTO upgrades (" + columns + ") VALUES (" + values + ")").c_str(), -1,
                                 &insert, nullptr));
    for (const UnitRow& row : rows) {
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, row.startedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, Plus(row.startedAt, row.durationMs).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, row.port.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, std::string(64, row.file).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, row.entry);
        sqlite3_bind_text(insert, 6, row.result.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 7, row.durationMs);
        if (schema >= 3)
            sqlite3_bind_text(insert, 8, row.unit.c_str(), -1, SQLITE_TRANSIENT);
        if (schema >= 5 && row.entryCount)
            sqlite3_bind_int64(insert, 9, *row.entryCount);
        else if (schema >= 5)
            sqlite3_bind_null(insert, 9);
        Check(db, sqlite3_step(insert));
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// The store's own order is its ids: a wall clock stepped back an hour between rows neither
// puts a unit's earlier failure after its success, nor splits a package in two, nor makes a
// unit's time negative.
TEST(ReportUnits, AWallClockSteppedBackReordersNothing)
{
    TempDir dir;
    const std::string path = dir.Path("records.sqlite");
    { RecordStore store(path); }
    InsertRows(path,
               {
                   {"/dev/p0", "U1", 0, 1, "failed", 'a', At("10:00:00"), 20000},
                   {"/dev/p1", "U2", 0, 2, "ok", 'b', At("10:00:05"), 30000},
                   // The clock steps back an hour here.
                   {"/dev/p1", "U2", 1, 2, "ok", 'b', At("09:00:40"), 30000},
                   {"/dev/p0", "U1", 0, 1, "ok", 'a', At("09:01:00"), 40000},
               },
               RecordStore::SchemaVersion());
    ReportScope scope;
    scope.filter.since = ParseIsoTime("2026-12-17T06:00", TimeBound::Start);
    scope.filter.until = ParseIsoTime("2026-12-17T11:59", TimeBound::End);
    ReportBuilder builder(scope);
    ReadLocalReportRows(path, scope.filter, [&builder](const ReportRow& row) { builder.Add(row); });
    const json document = builder.Document();

    EXPECT_EQ(TallyOf(document["totals"]), Tally(2, 0, 0)) << document["totals"];
    EXPECT_EQ(PortOf(document, "/dev/p0")["failed_in_a_row"], 0);
    // U1 was served twice, U2 once: its two entries are one session.
    EXPECT_EQ(document["repeated_units"],
              json::array({{{"unit", "U1"}, {"sessions", 2}, {"ok", 1}, {"failed", 1}, {"other", 0}}}));
    // U2's span runs backwards: its entries' own 30 s each stand. U1 took 40 s.
    EXPECT_EQ(document["totals"]["median_unit_ms"], 50000);
}

struct StoreShape {
    int64_t userVersion;
    int64_t columns;
};

StoreShape ShapeOf(const std::string& path)
{
    SqliteDatabase db(path, 1000);
    SqliteStatement version(db.Handle(), "PRAGMA user_version");
    version.Step();
    SqliteStatement columns(db.Handle(), "SELECT count(*) FROM pragma_table_info('upgrades')");
    columns.Step();
    return {version.Int(0), columns.Int(0)};
}

// `report` reads a store of an older version as it is, the columns it lacks as unknown, and
// leaves the file as it found it: a reader never migrates.
TEST(ReportUnits, StoresOfOlderVersionsAreReadAsTheyAre)
{
    const std::vector<SchemaStep>& steps = RecordSchemaSteps();
    for (int schema : {2, 4}) {
        TempDir dir;
        const std::string path = dir.Path("old.sqlite");
        {
            SqliteDatabase db(path, 1000);
            MigrateSchema(db, std::vector<SchemaStep>(steps.begin(), steps.begin() + schema));
        }
        InsertRows(path,
                   {{"/dev/p0", "U1", 0, 1, "ok", 'a', At("08:00:00")},
                    {"/dev/p0", "U2", 0, 1, "timeout", 'a', At("08:01:00")},
                    {"/dev/p1", "U3", 0, 2, "ok", 'b', At("08:02:00")},
                    {"/dev/p1", "U3", 1, 2, "ok", 'b', At("08:02:40")}},
                   schema);
        const StoreShape before = ShapeOf(path);
        ASSERT_EQ(before.userVersion, schema);

        const testsupport::ProcessResult run =
            testsupport::RunProcess({kUpgradectl, "report", "--records", path, "--json", "--since",
                                     "2026-12-17T06:00", "--until", "2026-12-17T11:59"},
                                    {}, 120);
        ASSERT_EQ(run.exitCode, 0) << schema << ": " << run.err;
        const json totals = json::parse(run.out)["totals"];
        // Without entry_count the package's length is read off its own rows; without unit ids
        // every session is a unit of its own.
        EXPECT_EQ(TallyOf(totals), Tally(2, 1, 0)) << schema << ": " << totals;
        const StoreShape after = ShapeOf(path);
        EXPECT_EQ(after.userVersion, before.userVersion) << schema;
        EXPECT_EQ(after.columns, before.columns) << schema;
    }
}

}  // namespace
