// What a station asks of its store for every unit and every row: each statement reaches its
// rows directly however long the history, the earlier-ok question answers right, and the count
// of rows waiting to be sent follows every change without being counted again.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/ForwardingLedger.h"
#include "records/IsoTime.h"
#include "records/RecordSchema.h"
#include "records/RecordStatements.h"
#include "records/RecordStore.h"
#include "records/SchemaMigrations.h"
#include "records/SqliteDatabase.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

const std::string kFileA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kFileB = std::string(64, 'b');

RecordClock::time_point At(const std::string& iso)
{
    return *ParseIsoTime(iso, TimeBound::Start);
}

// One row begun and ended a minute later.
struct Row {
    std::optional<std::string> unitId;
    std::optional<std::string> scannedCode;
    std::string fileSha256;
    int64_t entryIndex;
    AttemptResult result;
    std::string startedAt;
};

int64_t Add(RecordStore& store, const Row& row)
{
    AttemptStart start;
    start.port = "/dev/ttyUSB0";
    start.filePath = "/srv/files/bundle.pck";
    start.fileSha256 = row.fileSha256;
    start.entryIndex = row.entryIndex;
    start.entryCount = 2;
    start.unitId = row.unitId;
    start.scannedCode = row.scannedCode;
    const int64_t id = store.Begin(start, At(row.startedAt));
    AttemptEnd end;
    end.result = row.result;
    store.Finish(id, end, At(row.startedAt) + std::chrono::minutes(1));
    return id;
}

std::string Plan(SqliteDatabase& db, const std::string& sql)
{
    std::string plan;
    SqliteStatement explain = db.Prepare("EXPLAIN QUERY PLAN " + sql);
    while (explain.Step())
        plan += explain.Text(3) + "\n";
    return plan;
}

int64_t CountedBacklog(const std::string& path)
{
    SqliteDatabase db(path, 1000);
    SqliteStatement count =
        db.Prepare("SELECT count(*) FROM upgrades WHERE forwarded_at IS NULL AND result <> 'running'");
    count.Step();
    return count.Int(0);
}

}  // namespace

// Never a scan of the table, never a walk through a result's history or the whole history by
// start: those grow with every unit a station serves. (The sweep at open finds ports and their
// newest rows by port and start: one index step each, and a few hours of one port's rows.)
TEST(RecordStatements, EachPerRowStatementFindsItsRowsWithoutReadingTheHistory)
{
    TempDir dir;
    const std::string path = dir.Path("records.sqlite");
    {
        RecordStore store(path);
        const AttemptResult results[] = {AttemptResult::Ok, AttemptResult::Failed, AttemptResult::Timeout};
        for (int i = 0; i < 30; ++i)
            Add(store, {"UNIT-" + std::to_string(i % 7), std::nullopt, i % 2 ? kFileA : kFileB, i % 2, results[i % 3],
                        FormatIsoTime(At("2026-12-15T07:00:00Z") + std::chrono::minutes(2 * i))});
        store.Begin({});
        ForwardingLedger(path).MarkSent({1, 2, 3});
    }
    SqliteDatabase db(path, 1000);
    const std::vector<NamedSql> statements = PerRowStatements();
    ASSERT_GE(statements.size(), 14u);
    for (const NamedSql& statement : statements) {
        const std::string plan = Plan(db, statement.sql);
        EXPECT_EQ(plan.find("SCAN upgrades"), std::string::npos) << statement.name << ":\n" << plan;
        for (const char* history : {"upgrades_result", "upgrades_started_at"})
            EXPECT_EQ(plan.find(history), std::string::npos) << statement.name << ":\n" << plan;
    }
    const std::string earlierOk = Plan(db, EarlierOkSql());
    EXPECT_NE(earlierOk.find("upgrades_unit_id"), std::string::npos) << earlierOk;
    EXPECT_NE(earlierOk.find("upgrades_scanned_code"), std::string::npos) << earlierOk;
    const std::string running = Plan(db, RunningRowsSql());
    EXPECT_NE(running.find("upgrades_running"), std::string::npos) << running;
}

// A unit took the whole file when its row for the file's last entry is ok; asked by its id
// or by its scanned code, about attempts before its own, the newest such row answers.
TEST(RecordStatements, EarlierOkFindsTheUnitsNewestWholeFileBeforeItsOwnAttempt)
{
    TempDir dir;
    RecordStore store(dir.Path("records.sqlite"));
    Add(store, {"4711", std::nullopt, kFileA, 1, AttemptResult::Ok, "2026-12-15T07:00:00.000Z"});
    Add(store, {"4711", std::nullopt, kFileA, 0, AttemptResult::Ok, "2026-12-15T08:00:00.000Z"});
    Add(store, {"4711", std::nullopt, kFileB, 1, AttemptResult::Ok, "2026-12-15T09:00:00.000Z"});
    Add(store, {"4711", std::nullopt, kFileA, 1, AttemptResult::Failed, "2026-12-15T10:00:00.000Z"});
    Add(store, {std::nullopt, "LBL-9", kFileA, 1, AttemptResult::Ok, "2026-12-15T11:00:00.000Z"});
    Add(store, {"4711", std::nullopt, kFileA, 1, AttemptResult::Ok, "2026-12-15T12:00:00.000Z"});

    const struct {
        const char* unit;
        std::string fileSha256;
        int64_t lastEntry;
        const char* before;
        std::optional<std::string> endedAt;
    } cases[] = {
        {"4711", kFileA, 1, "2026-12-16T00:00:00Z", "2026-12-15T12:01:00.000Z"},  // the newest
        {"4711", kFileA, 1, "2026-12-15T12:00:00Z", "2026-12-15T07:01:00.000Z"},  // not its own attempt
        {"4711", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", 1, "2026-12-16T00:00:00Z",
         "2026-12-15T12:01:00.000Z"},                                               // a hash in capitals
        {"4711", kFileA, 1, "2026-12-15T07:00:00Z", std::nullopt},                 // nothing before
        {"LBL-9", kFileA, 1, "2026-12-16T00:00:00Z", "2026-12-15T11:01:00.000Z"},  // by scanned code
        {"4711", kFileB, 0, "2026-12-16T00:00:00Z", std::nullopt},                 // not that entry
        {"4712", kFileA, 1, "2026-12-16T00:00:00Z", std::nullopt},                 // another unit
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.EarlierOk(c.unit, c.fileSha256, c.lastEntry, At(c.before)), c.endedAt)
            << c.unit << " before " << c.before;
}

// Rows begun, finished, sent, sent again, interrupted, removed: the figure the store keeps
// equals the count of the rows themselves at every step, and a store from before the figure
// counts its waiting rows once when brought forward.
TEST(RecordStatements, TheWaitingCountFollowsEveryChangeToTheRows)
{
    TempDir dir;
    const std::string path = dir.Path("records.sqlite");
    {
        SqliteDatabase db(path, 1000);
        const std::vector<SchemaStep>& steps = RecordSchemaSteps();
        MigrateSchema(db, std::vector<SchemaStep>(steps.begin(), steps.begin() + 5));
        db.Execute(
            "INSERT INTO upgrades (started_at, ended_at, station, program, version, port, file_path, file_sha256, "
            "entry_index, entry_id, software_version, data_type_name, result, pid, forwarded_at) VALUES "
            "('2026-12-15T07:00:00.000Z', '2026-12-15T07:01:00.000Z', 'l', 'p', 'v', 'p', 'f', 's', 0, -1, 'V', "
            "'APP', 'ok', 1, NULL), "
            "('2026-12-15T07:02:00.000Z', '2026-12-15T07:03:00.000Z', 'l', 'p', 'v', 'p', 'f', 's', 0, -1, 'V', "
            "'APP', 'failed', 1, '2026-12-15T07:04:00.000Z')");
    }
    RecordStore store(path);
    ForwardingLedger ledger(path);
    SqliteDatabase other(path, 1000);
    const auto same = [&](const char* step) {
        EXPECT_EQ(ledger.Backlog().rows, CountedBacklog(path)) << step;
    };
    same("brought forward");
    EXPECT_EQ(ledger.Backlog().rows, 1);
    const int64_t a = store.Begin({});
    const int64_t b = store.Begin({});
    same("running rows");
    store.Finish(a, {});
    same("finished");
    ledger.MarkSent({a, 1});
    same("sent");
    other.Execute("UPDATE upgrades SET forwarded_at = NULL");
    same("sent again");
    other.Execute("UPDATE upgrades SET result = 'interrupted' WHERE id = " + std::to_string(b));
    same("interrupted");
    other.Execute("DELETE FROM upgrades WHERE id = 1");
    same("removed");
    EXPECT_EQ(ledger.Backlog().rows, 3);
}
