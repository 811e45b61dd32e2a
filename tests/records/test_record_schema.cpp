// Schema versions: files of every older version, and files with no schema at all, are
// brought forward without losing what they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/ForwardingLedger.h"
#include "records/RecordQuery.h"
#include "records/RecordSchema.h"
#include "records/RecordStore.h"
#include "records/SchemaMigrations.h"
#include "records/SqliteDatabase.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

// The steps are plain functions that get nothing but the database, so the only place they can note
// that they ran is here, in order. The tests share it and clear it before each MigrateSchema call
// whose steps they check.
std::vector<int> stepsRun;

void Step1(SqliteDatabase& db)
{
    stepsRun.push_back(1);
    db.Execute("CREATE TABLE t (a INTEGER)");
}
void Step2(SqliteDatabase& db)
{
    stepsRun.push_back(2);
    // SQLite accepts a NOT NULL column on an existing table only with a default that is not NULL.
    // That default also fills the rows already there: 41 and 42, inserted before this step, read
    // back with b as 'two'.
    db.Execute("ALTER TABLE t ADD COLUMN b TEXT NOT NULL DEFAULT 'two'");
}
void Step3(SqliteDatabase& db)
{
    stepsRun.push_back(3);
    // The index is on the column Step2 adds, so this step fails unless Step2 ran first.
    db.Execute("CREATE INDEX t_b ON t (b)");
}

// Reads the number through a connection of its own, closed again before returning, so it sees what
// was committed to the file and not what some open connection still holds. A value that is not a
// number makes stoi throw.
int UserVersion(const std::string& path)
{
    return std::stoi(SqliteDatabase(path, 1000).PragmaText("user_version"));
}

// How SQLite would answer the store's question for `filter`.
std::string QueryPlan(const std::string& path, const RecordFilter& filter)
{
    SqliteDatabase reader(path, 1000);
    std::string plan;
    // The text is the one the store itself builds for the filter, so the plan is for the real
    // query and not for a copy that could drift from it.
    SqliteStatement explain = reader.Prepare("EXPLAIN QUERY PLAN " + SelectRecordsSql(filter));
    // The statement has the same placeholders as the real query, so the same binding function
    // fits. It has to run before the first Step.
    BindRecordFilter(explain, filter);
    // SQLite gives one row per node of the plan; column 3 holds its readable detail, where the
    // name of a used index appears.
    while (explain.Step())
        plan += explain.Text(3) + "\n";
    return plan;
}

}  // namespace

TEST(RecordSchema, OlderFilesRunOnlyTheStepsTheyLack)
{
    TempDir dir;
    const std::string path = dir.Path("history.sqlite");
    {
        SqliteDatabase db(path, 1000);
        stepsRun.clear();
        // The result is the version the file had on entry, not the one it is left with: 0 here,
        // although user_version is 1 afterwards.
        EXPECT_EQ(MigrateSchema(db, {Step1}), 0);
        db.Execute("INSERT INTO t (a) VALUES (41), (42)");
    }
    EXPECT_EQ(UserVersion(path), 1);
    {
        SqliteDatabase db(path, 1000);
        stepsRun.clear();
        // The version counts the steps already taken. A file at 1 given three steps skips the
        // first and runs 2 and 3; running Step1 again would fail, as table t exists.
        EXPECT_EQ(MigrateSchema(db, {Step1, Step2, Step3}), 1);
        EXPECT_EQ(stepsRun, (std::vector<int>{2, 3}));
        SqliteStatement rows = db.Prepare("SELECT a, b FROM t ORDER BY a");
        ASSERT_TRUE(rows.Step());
        EXPECT_EQ(rows.Int(0), 41);
        EXPECT_EQ(rows.Text(1), "two");
        // Up to date: nothing runs again.
        stepsRun.clear();
        EXPECT_EQ(MigrateSchema(db, {Step1, Step2, Step3}), 3);
        EXPECT_TRUE(stepsRun.empty());
        // A file newer than the program is left as it is.
        EXPECT_EQ(MigrateSchema(db, {Step1}), 3);
    }
    // Still 3 after the call with a single step: a shorter list neither runs anything nor lowers
    // the number.
    EXPECT_EQ(UserVersion(path), 3);
}

TEST(RecordSchema, EmptyAndVersionZeroFilesBecomeStores)
{
    TempDir dir;
    // SQLite takes a file of zero bytes as an empty database, whose user_version reads as 0.
    const std::string empty = dir.Write("empty.sqlite", "");
    const std::string unversioned = dir.Path("unversioned.sqlite");
    // The temporary connection closes at the end of the statement, before the store opens the
    // file. No migration has run on it, so it holds a foreign table and still says version 0.
    SqliteDatabase(unversioned, 1000).Execute("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept');");

    for (const std::string& path : {empty, unversioned}) {
        {
            RecordStore store(path);
            // The row is finished here so that the second opening below has a completed row to
            // keep.
            store.Finish(store.Begin({}), {});
            EXPECT_EQ(store.Query({}).size(), 1u) << path;
        }
        EXPECT_EQ(UserVersion(path), RecordStore::SchemaVersion()) << path;
        // Opening again finds it current and keeps the row.
        EXPECT_EQ(RecordStore(path).Query({}).size(), 1u) << path;
    }
    SqliteDatabase db(unversioned, 1000);
    SqliteStatement note = db.Prepare("SELECT text FROM notes");
    ASSERT_TRUE(note.Step());
    EXPECT_EQ(note.Text(0), "kept");
}

// A store from before forwarding keeps its rows, gets an identity of its own that stays, and
// its finished rows wait to be sent, oldest first; a running row waits until it is finished.
TEST(RecordSchema, StoresFromBeforeForwardingGetAnIdentityAndSendTheirRows)
{
    TempDir dir;
    const std::string old = dir.Path("old.sqlite");
    {
        SqliteDatabase db(old, 1000);
        // Only the first step runs, which leaves a file at schema 1 for the rows below; the
        // remaining steps are left for the store to run when it opens the file.
        MigrateSchema(db, {RecordSchemaSteps().front()});
        db.Execute(
            "INSERT INTO upgrades (started_at, ended_at, station, program, version, port, file_path, file_sha256, "
            "entry_index, entry_id, software_version, data_type_name, result, pid) VALUES "
            "('2026-12-15T07:00:00.000Z', '2026-12-15T07:01:00.000Z', 'line-4', 'upgradectl', '0.1', 'p', 'f', 's', "
            "0, -1, 'V1', 'APP', 'ok', 1), "
            "('2026-12-15T08:00:00.000Z', NULL, 'line-4', 'upgradectl', '0.1', 'p', 'f', 's', 0, -1, 'V1', 'APP', "
            "'interrupted', 1)");
    }
    RecordStore store(old);
    // Begun after the two old rows, so three rows exist but only two of them wait to be sent.
    const int64_t running = store.Begin({});
    ForwardingLedger ledger(old);
    const std::string identity = ledger.Identity();
    // A version 4 UUID as text has 36 characters in groups of 8-4-4-4-12. The version digit opens
    // the third group, at index 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(identity.size(), 36u);
    EXPECT_EQ(identity[14], '4') << identity;
    EXPECT_NE(identity, ForwardingLedger(RecordStore(dir.Path("other.sqlite")).Path()).Identity());

    ForwardingBacklog backlog = ledger.Backlog();
    EXPECT_EQ(backlog.rows, 2);
    // The waiting time runs from the end of the oldest waiting row, 07:01, not from its start at
    // 07:00.
    EXPECT_EQ(backlog.since, "2026-12-15T07:01:00.000Z");
    std::vector<Record> unsent = ledger.Unsent(10);
    ASSERT_EQ(unsent.size(), 2u);
    EXPECT_EQ(unsent[0].id, 1);
    EXPECT_EQ(ledger.Unsent(1).size(), 1u);

    ledger.MarkSent({unsent[0].id});
    EXPECT_EQ(ledger.Backlog().rows, 1);
    EXPECT_EQ(ledger.Backlog().since, "2026-12-15T08:00:00.000Z") << "an interrupted row counts from its start";
    // Finishing puts the row among those waiting, so the count goes from 1 back to 2.
    store.Finish(running, {});
    EXPECT_EQ(ledger.Backlog().rows, 2);
    ledger.MarkSent({2, running});
    EXPECT_EQ(ledger.Backlog().rows, 0);
    EXPECT_TRUE(ledger.Unsent(10).empty());

    EXPECT_EQ(ledger.Destination(), "");
    ledger.SetDestination("postgresql://line4@db/records");
    // The second destination replaces the first. The new ledgers below read it and the identity
    // from the file, which shows that neither lives only in the first ledger object.
    ledger.SetDestination("postgresql://line4@db2/records");
    EXPECT_EQ(ForwardingLedger(old).Destination(), "postgresql://line4@db2/records");
    EXPECT_EQ(ForwardingLedger(old).Identity(), identity);
}

// A store from before units keeps its rows, sent or not, with the unit columns NULL, and
// questions by unit find the indexes made for them.
TEST(RecordSchema, StoresFromBeforeUnitsKeepTheirRowsWithUnitsUnknown)
{
    TempDir dir;
    const std::string old = dir.Path("old.sqlite");
    const std::vector<SchemaStep>& steps = RecordSchemaSteps();
    {
        SqliteDatabase db(old, 1000);
        // Two steps give a file at schema 2: it can already mark rows as sent, with forwarded_at,
        // but has no unit columns yet.
        MigrateSchema(db, {steps[0], steps[1]});
        db.Execute(
            "INSERT INTO upgrades (started_at, ended_at, station, program, version, port, file_path, file_sha256, "
            "entry_index, entry_id, software_version, data_type_name, result, bytes_sent, duration_ms, "
            "invalid_frames, receiver_text, pid, forwarded_at) VALUES "
            "('2026-12-15T07:00:00.000Z', '2026-12-15T07:01:00.000Z', 'line-4', 'upgradectl', '0.2', 'p', 'f', 's', "
            "1, 7, 'V2', 'APP', 'ok', 6000, 60000, 2, 'Upgrade OK!', 1, '2026-12-15T07:01:01.000Z'), "
            "('2026-12-15T08:00:00.000Z', '2026-12-15T08:01:00.000Z', 'line-4', 'upgradectl', '0.2', 'p', 'f', 's', "
            "0, -1, 'V2', 'APP', 'failed', 10, 60000, 0, '', 1, NULL)");
    }
    ASSERT_EQ(UserVersion(old), 2);

    RecordStore store(old);
    EXPECT_EQ(UserVersion(old), RecordStore::SchemaVersion());
    const std::vector<Record> rows = store.Query({});
    ASSERT_EQ(rows.size(), 2u);
    // Rows come newest first, so the 07:00 row, the one already sent, is the second.
    const Record& sent = rows[1];
    EXPECT_EQ(sent.startedAt, "2026-12-15T07:00:00.000Z");
    EXPECT_EQ(sent.entryId, 7);
    EXPECT_EQ(sent.bytesSent, 6000);
    EXPECT_EQ(sent.durationMs, std::optional<int64_t>(60000));
    EXPECT_EQ(sent.invalidFrames, 2);
    EXPECT_EQ(sent.receiverText, "Upgrade OK!");
    for (const Record& row : rows) {
        EXPECT_EQ(row.portLabel, std::nullopt) << row.id;
        EXPECT_EQ(row.unitId, std::nullopt) << row.id;
        EXPECT_EQ(row.scannedCode, std::nullopt) << row.id;
    }
    EXPECT_EQ(ForwardingLedger(old).Backlog().rows, 1) << "what was sent stays sent";

    store.NameUnit(rows[0].id, "4711");
    RecordFilter unit;
    unit.unit = "4711";
    ASSERT_EQ(store.Query(unit).size(), 1u);
    EXPECT_EQ(store.Query(unit)[0].id, rows[0].id);

    const std::string plan = QueryPlan(old, unit);
    // A unit may be known by its own id or by the scanned code, so one question has to reach both
    // indexes.
    EXPECT_NE(plan.find("upgrades_unit_id"), std::string::npos) << plan;
    EXPECT_NE(plan.find("upgrades_scanned_code"), std::string::npos) << plan;
}

// A store from before jobs keeps its rows, units and all, with the job columns NULL; rows
// made under a job carry it from then on, and a question by job (in either case) finds
// just those, through the index made for it.
TEST(RecordSchema, StoresFromBeforeJobsKeepTheirRowsWithoutAJob)
{
    TempDir dir;
    const std::string old = dir.Path("old.sqlite");
    const std::vector<SchemaStep>& steps = RecordSchemaSteps();
    {
        SqliteDatabase db(old, 1000);
        // Three steps give schema 3, with the unit columns in place and the job columns still to
        // come.
        MigrateSchema(db, {steps[0], steps[1], steps[2]});
        db.Execute(
            "INSERT INTO upgrades (started_at, ended_at, station, program, version, port, file_path, file_sha256, "
            "entry_index, entry_id, software_version, data_type_name, result, bytes_sent, duration_ms, "
            "invalid_frames, receiver_text, pid, forwarded_at, port_label, unit_id, scanned_code) VALUES "
            "('2026-12-15T07:00:00.000Z', '2026-12-15T07:01:00.000Z', 'line-4', 'upgradectl', '0.3', 'p', 'f', 's', "
            "0, -1, 'V3', 'APP', 'ok', 6000, 60000, 0, 'Upgrade OK!', 1, '2026-12-15T07:01:01.000Z', "
            "'slot 1', '4711', 'LBL-1')");
    }
    ASSERT_EQ(UserVersion(old), 3);

    RecordStore store(old);
    EXPECT_EQ(UserVersion(old), RecordStore::SchemaVersion());
    std::vector<Record> rows = store.Query({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].portLabel, std::optional<std::string>("slot 1"));
    EXPECT_EQ(rows[0].unitId, std::optional<std::string>("4711"));
    EXPECT_EQ(rows[0].scannedCode, std::optional<std::string>("LBL-1"));
    EXPECT_EQ(rows[0].receiverText, "Upgrade OK!");
    EXPECT_EQ(rows[0].jobName, std::nullopt);
    EXPECT_EQ(rows[0].jobSha256, std::nullopt);
    EXPECT_EQ(rows[0].entryCount, std::nullopt) << "an older row does not know its package's size";
    EXPECT_EQ(ForwardingLedger(old).Backlog().rows, 0) << "what was sent stays sent";

    AttemptStart underJob;
    underJob.entryCount = 2;
    underJob.jobName = "line 4";
    // 16 + 48 = 64 characters, the length of a SHA-256 in hex. The letters matter: digits alone
    // would not show whether case is ignored.
    underJob.jobSha256 = "0123456789abcdef" + std::string(48, 'f');
    const int64_t jobRow = store.Begin(underJob);
    store.Finish(jobRow, {});
    RecordFilter job;
    job.jobSha256 = "0123456789ABCDEF" + std::string(48, 'F');
    rows = store.Query(job);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, jobRow);
    EXPECT_EQ(rows[0].jobName, std::optional<std::string>("line 4"));
    EXPECT_EQ(rows[0].jobSha256, underJob.jobSha256);
    EXPECT_EQ(rows[0].entryCount, std::optional<int64_t>(2));
    // The old row was already sent, so the job's row is first in line. With nothing waiting, at(0)
    // would throw instead of reading past the end.
    EXPECT_EQ(ForwardingLedger(old).Unsent(10).at(0).jobSha256, underJob.jobSha256);

    const std::string plan = QueryPlan(old, job);
    // The question was asked in capitals, so this also shows that ignoring case does not cost the
    // use of the index.
    EXPECT_NE(plan.find("upgrades_job_sha256"), std::string::npos) << plan;
}
