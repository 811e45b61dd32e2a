// The forwarder in this process against a real server: two stations' stores forwarded to
// one central table, and upgradectl records asking that table with the local filters.
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "CentralTestSupport.h"
#include "central/CentralSchema.h"
#include "central/Forwarder.h"
#include "central/PgConnection.h"
#include "records/ForwardingLedger.h"
#include "records/RecordFields.h"
#include "records/RecordStore.h"
#include "records/SqliteDatabase.h"
#include "records/SchemaMigrations.h"
#include "records/RecordSchema.h"
#include "support/RunProcess.h"
#include "support/JsonLines.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using testsupport::RunProcess;

using testsupport::JsonLines;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
const std::string kJobSha = "abcdef0123456789" + std::string(48, '7');

// `finished` finished rows (the second one's receiver text is not UTF-8) and one left
// running, on `station`, a day apart from the other station's.
std::string FillStore(const TempDir& dir, const std::string& station, int finished, const char* day)
{
    const std::string path = dir.Path(station + ".sqlite");
    RecordClock::time_point now = *ParseIsoTime(day, TimeBound::Start);
    RecordStoreOptions options;
    options.station = station;
    options.clock = [&now] { return now; };
    RecordStore store(path, options);
    for (int i = 0; i < finished; ++i) {
        AttemptStart start;
        start.port = "/dev/ttyUSB" + std::to_string(i % 2);
        start.filePath = "/srv/app.rs232";
        const int64_t id = store.Begin(start);
        now += std::chrono::seconds(90);
        AttemptEnd end;
        end.result = i == 2 ? AttemptResult::Failed : AttemptResult::Ok;
        end.receiverText = i == 1 ? std::string("boot\xFF\xC3 \0ok", 11) : "Upgrade OK!\r\n";
        store.Finish(id, end);
    }
    store.Begin({});
    return path;
}

void ForwardAll(const std::string& store, const std::string& url)
{
    Forwarder forwarder(store, url);
    EXPECT_TRUE(Eventually([&] { return forwarder.Status().waiting == 0 && WaitingRows(store) == 0; }, 120))
        << forwarder.Status().problem;
    const ForwardingStatus last = forwarder.Stop(std::chrono::seconds(5));
    EXPECT_EQ(last.problem, "");
    EXPECT_EQ(last.held, 0);
}


}  // namespace

TEST_F(CentralTest, TwoStationsForwardedAndAskedWithTheLocalFilters)
{
    TempDir dir;
    const std::string line1 = FillStore(dir, "line-1", 3, "2026-12-15T07:00:00Z");
    const std::string line2 = FillStore(dir, "line-2", 2, "2026-12-16T07:00:00Z");
    ForwardAll(line1, url);
    ForwardAll(line2, url);
    // Forwarding again (a second program on the same store) adds nothing.
    ForwardAll(line1, url);

    std::set<RowKey> local = LocalRows(line1);
    const std::set<RowKey> second = LocalRows(line2);
    local.insert(second.begin(), second.end());
    const std::multiset<RowKey> central = CentralRows(readerUrl);
    EXPECT_EQ(central, std::multiset<RowKey>(local.begin(), local.end()));
    EXPECT_EQ(central.size(), 5u);

    const auto all = RunProcess({kUpgradectl, "records", "--central", readerUrl, "--json"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const auto rows = JsonLines(all.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.front()["station"], "line-2") << "newest first";
    EXPECT_EQ(rows.front()["started_at"], "2026-12-16T07:01:30.000Z");
    EXPECT_EQ(rows.front()["duration_ms"], 90000);
    for (const auto& row : rows) {
        if (row["station"] == "line-1" && row["id"] == 2) {
            EXPECT_EQ(row["receiver_text"], "boot\xEF\xBF\xBD\xEF\xBF\xBD ok");
        }
    }

    const struct {
        std::vector<std::string> filter;
        std::size_t rows;
    } filters[] = {
        {{"--station", "line-2"}, 2},
        {{"--station", "line-1", "--result", "failed"}, 1},
        {{"--since", "2026-12-16"}, 2},
        {{"--until", "2026-12-15", "--port", "/dev/ttyUSB0"}, 2},
        {{"--limit", "3"}, 3},
        {{"--station", "elsewhere"}, 0},
    };
    for (const auto& f : filters) {
        std::vector<std::string> command = {kUpgradectl, "records", "--central", readerUrl, "--json"};
        command.insert(command.end(), f.filter.begin(), f.filter.end());
        const auto run = RunProcess(command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(JsonLines(run.out).size(), f.rows) << f.filter[0] << " " << f.filter[1];
    }

    const auto summary = RunProcess({kUpgradectl, "records", "--central", readerUrl, "--summary", "--csv"});
    EXPECT_EQ(summary.out,
              "day,station,port,ok,failed,other\r\n"
              "2026-12-16,line-2,/dev/ttyUSB0,1,0,0\r\n2026-12-16,line-2,/dev/ttyUSB1,1,0,0\r\n"
              "2026-12-15,line-1,/dev/ttyUSB0,1,1,0\r\n2026-12-15,line-1,/dev/ttyUSB1,1,0,0\r\n")
        << summary.err;
    const auto table = RunProcess({kUpgradectl, "records", "--central", readerUrl});
    EXPECT_NE(table.out.find("station"), std::string::npos) << table.out;

    const auto local1 = RunProcess({kUpgradectl, "records", "--records", line1, "--summary"});
    EXPECT_NE(local1.out.find("every finished record sent"), std::string::npos) << local1.out;
}

TEST_F(CentralTest, UnreachableServerKeepsRowsWaitingWithTheReason)
{
    // libpq reads a password up to the '@', whatever it holds: a '?' or '&' in it is still
    // the password, and never shown.
    const struct {
        const char* password;
        const char* shown;
    } cases[] = {{"hunter2-pw", "station:***@"}, {"hunt?er2&pw", "station:***@"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        TempDir dir;
        const std::string store = FillStore(dir, "line-3", 2, "2026-12-15T07:00:00Z");
        const std::string nowhere =
            "postgresql://station:" + std::string(c.password) + "@/central?host=" + dir.path() + "&sslmode=disable";
        Forwarder forwarder(store, nowhere);
        ASSERT_TRUE(Eventually([&] { return !forwarder.Status().problem.empty(); }, 60));
        const ForwardingStatus status = forwarder.Stop(std::chrono::seconds(1));
        EXPECT_EQ(status.waiting, 2);
        EXPECT_EQ(status.since, "2026-12-15T07:01:30.000Z");
        EXPECT_EQ(status.problem.find(c.password), std::string::npos) << status.problem;
        EXPECT_NE(status.problem.find(c.shown), std::string::npos) << status.problem;
        EXPECT_EQ(status.destination.find(c.password), std::string::npos) << status.destination;
        EXPECT_EQ(ForwardingLedger(store).Destination().find(c.password), std::string::npos);
        EXPECT_EQ(WaitingRows(store), 2);
        const auto summary = RunProcess({kUpgradectl, "records", "--records", store, "--summary"});
        EXPECT_EQ(summary.out.find(c.password), std::string::npos) << summary.out;
        EXPECT_NE(summary.out.find(c.shown), std::string::npos) << summary.out;

        // A store written by an older version may hold the address as that version showed it.
        ForwardingLedger(store).SetDestination(nowhere);
        const auto old = RunProcess({kUpgradectl, "records", "--records", store, "--summary"});
        EXPECT_EQ(old.out.find(c.password), std::string::npos) << old.out;
    }
}

TEST_F(CentralTest, CentralTableHasEveryRecordColumn)
{
    using Clock = PgConnection::Clock;
    PgConnection db(adminUrl, Clock::now() + std::chrono::seconds(30));
    const PgResult columns = db.Execute(
        "SELECT column_name FROM information_schema.columns WHERE table_name = 'upgrades'",
        Clock::now() + std::chrono::seconds(30));
    std::set<std::string> names;
    for (int i = 0; i < columns.Rows(); ++i)
        names.insert(columns.Text(i, 0));
    for (const std::string& name : RecordColumnNames())
        EXPECT_EQ(names.count(name), 1u) << name << ": a record column the central schema lacks";
}

// A central table from before units, jobs and logins, made by a station's login as stations
// of that version did: readers and stations of this version are told to run central init,
// which brings it forward and takes it from the station; rows sent before keep their units,
// job and login unknown, and new rows carry theirs. Rows from before logins were noted are no
// login's: sent again, they go in beside the old ones under the login that sends them.
TEST_F(CentralTest, TableFromBeforeUnitsAndJobsIsBroughtForwardAndAskedByUnitAndJob)
{
    using Clock = PgConnection::Clock;
    const auto soon = [] { return Clock::now() + std::chrono::seconds(30); };
    TempDir dir;
    const std::string store = FillStore(dir, "line-6", 2, "2026-12-15T07:00:00Z");
    ForwardAll(store, url);
    // The table as the first version left it, with the rows it took then.
    MakeTablesOlder(adminUrl, 1, "station");
    // The station that sent them was as old: its rows knew no entry count either.
    SqliteDatabase(store, 5000).Execute("UPDATE upgrades SET entry_count = NULL");
    const auto early = RunProcess({kUpgradectl, "records", "--central", readerUrl, "--unit", "4711"});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_NE(early.err.find("made by an older version of the tool (schema 1"), std::string::npos) << early.err;
    EXPECT_NE(early.err.find("upgradectl central init"), std::string::npos) << early.err;

    int unitRow = 0;
    {
        RecordClock::time_point now = *ParseIsoTime("2026-12-16T07:00:00Z", TimeBound::Start);
        RecordStoreOptions options;
        options.station = "line-6";
        options.clock = [&now] { return now; };
        RecordStore records(store, options);
        AttemptStart start;
        start.port = "/dev/ttyUSB3";
        start.portLabel = "slot 3";
        start.scannedCode = "LBL-0042";
        start.jobName = "line 6";
        start.jobSha256 = kJobSha;
        unitRow = static_cast<int>(records.Begin(start));
        records.NameUnit(unitRow, "4711");
        now += std::chrono::seconds(30);
        records.Finish(unitRow, {});
    }
    // Sent before logins were noted, and sent again: they are no login's, so they go in again.
    SqliteDatabase(store, 5000).Execute("UPDATE upgrades SET forwarded_at = NULL");
    {
        Forwarder forwarder(store, url);
        ASSERT_TRUE(Eventually([&] { return !forwarder.Status().problem.empty(); }, 60));
        const std::string problem = forwarder.Stop(std::chrono::seconds(1)).problem;
        EXPECT_NE(problem.find("its tables are at schema 1, this station writes schema " +
                               std::to_string(CentralSchemaVersion()) +
                               " (an administrator runs upgradectl central init"),
                  std::string::npos)
            << problem;
        EXPECT_EQ(WaitingRows(store), 3);
    }
    const auto init =
        RunProcess({kUpgradectl, "central", "init", adminUrl, "--grant", "station", "--station", "line-6"});
    ASSERT_EQ(init.exitCode, 0) << init.out << init.err;
    EXPECT_NE(init.out.find("schema 1 brought forward to " + std::to_string(CentralSchemaVersion())),
              std::string::npos)
        << init.out;
    ForwardAll(store, url);
    EXPECT_EQ(CentralRows(readerUrl).size(), 5u);
    {
        PgConnection db(adminUrl, soon());
        EXPECT_EQ(db.Execute("SELECT version FROM upgradetool_schema", soon()).Text(0, 0),
                  std::to_string(CentralSchemaVersion()));
        // The table is the administrator's now; rows from before have no login noted.
        EXPECT_EQ(db.Execute("SELECT tableowner FROM pg_tables WHERE tablename = 'upgrades'", soon()).Text(0, 0),
                  "postgres");
        EXPECT_EQ(db.Execute("SELECT string_agg(id || '=' || submitted_by, ',' ORDER BY id, submitted_by) "
                             "FROM upgrades",
                             soon())
                      .Text(0, 0),
                  "1=,1=station,2=,2=station," + std::to_string(unitRow) + "=station");
    }

    const struct {
        std::vector<std::string> filter;
        std::vector<int> ids;
    } cases[] = {
        {{"--unit", "4711"}, {unitRow}},
        {{"--unit", "LBL-0042"}, {unitRow}},
        {{"--unit", "4712"}, {}},
        {{"--job-sha256", "ABCDEF0123456789" + std::string(48, '7')}, {unitRow}},
        {{"--job-sha256", std::string(64, '7')}, {}},
        {{}, {unitRow, 2, 2, 1, 1}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command = {kUpgradectl, "records", "--central", readerUrl, "--json"};
        command.insert(command.end(), c.filter.begin(), c.filter.end());
        const auto run = RunProcess(command);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<int> ids;
        for (const auto& row : JsonLines(run.out)) {
            ids.push_back(row["id"]);
            if (row["id"] == unitRow) {
                EXPECT_EQ(row["port_label"], "slot 3");
                EXPECT_EQ(row["unit_id"], "4711");
                EXPECT_EQ(row["scanned_code"], "LBL-0042");
                EXPECT_EQ(row["job_name"], "line 6");
                EXPECT_EQ(row["job_sha256"], kJobSha);
            } else {
                EXPECT_TRUE(row["port_label"].is_null() && row["unit_id"].is_null() && row["scanned_code"].is_null())
                    << row.dump();
                EXPECT_TRUE(row["job_name"].is_null() && row["job_sha256"].is_null()) << row.dump();
            }
        }
        EXPECT_EQ(ids, c.ids) << (c.filter.empty() ? "(all)" : c.filter[1]);
    }
}

TEST_F(CentralTest, ReusedIdWithOtherContentStaysUnsentAndSaysWhy)
{
    TempDir dir;
    const std::string store = NewStore(dir, "line-5");
    {
        SqliteDatabase db(store, 5000);
        for (int id = 1; id <= 3; ++id)
            AddRecord(db, FinishedRecord(id, "line-5", "2026-12-15T07:0" + std::to_string(id) + ":00.000Z",
                                         "/dev/ttyUSB0", "ok"));
    }
    ForwardAll(store, url);

    // The store goes back in time (a copy from before rows 2 and 3 put back, or their commits
    // lost in a power cut): row 1 is as if a program had been killed between sending and
    // marking it, and new rows take the ids 2 and 3 again; the new row 3 differs from the one
    // sent only in the job it was made under.
    {
        SqliteDatabase db(store, 5000);
        db.Execute("DELETE FROM upgrades WHERE id >= 2");
        db.Execute("UPDATE upgrades SET forwarded_at = NULL");
        AddRecord(db, FinishedRecord(2, "line-5", "2026-12-16T09:00:00.000Z", "/dev/ttyUSB1", "failed"));
        Record underJob = FinishedRecord(3, "line-5", "2026-12-15T07:03:00.000Z", "/dev/ttyUSB0", "ok");
        underJob.jobName = "line 5";
        underJob.jobSha256 = kJobSha;
        AddRecord(db, underJob);
        AddRecord(db, FinishedRecord(4, "line-5", "2026-12-16T09:10:00.000Z", "/dev/ttyUSB1", "ok"));
    }
    ForwarderSettings quick;
    quick.firstRetry = std::chrono::milliseconds(100);
    quick.longestRetry = std::chrono::milliseconds(500);
    Forwarder forwarder(store, url, quick);
    ASSERT_TRUE(Eventually([&] { return WaitingRows(store) == 2 && !forwarder.Status().problem.empty(); }, 60))
        << "waiting " << WaitingRows(store) << "; " << forwarder.Status().problem;
    const ForwardingStatus held = forwarder.Status();
    EXPECT_EQ(held.waiting, 2);
    EXPECT_EQ(held.held, 2);
    EXPECT_NE(held.problem.find("records 2, 3 of this store with other content"), std::string::npos) << held.problem;
    EXPECT_EQ(held.problem.find('\n'), std::string::npos);
    // The central rows kept their content; row 4 went in beside them.
    const auto ports = [&] {
        std::map<int64_t, std::string> byId;
        for (const RowKey& row : CentralRows(readerUrl))
            byId[std::get<2>(row)] = std::get<3>(row);
        return byId;
    };
    EXPECT_EQ(ports(), (std::map<int64_t, std::string>{
                           {1, "/dev/ttyUSB0"}, {2, "/dev/ttyUSB0"}, {3, "/dev/ttyUSB0"}, {4, "/dev/ttyUSB1"}}));

    // Held rows are tried again now and then: once the central table is put right, they go.
    using Clock = PgConnection::Clock;
    PgConnection db(adminUrl, Clock::now() + std::chrono::seconds(30));
    db.Execute("DELETE FROM upgrades WHERE id IN (2, 3)", Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(Eventually([&] { return WaitingRows(store) == 0 && forwarder.Status().problem.empty(); }, 60))
        << forwarder.Status().problem;
    EXPECT_EQ(ports(), (std::map<int64_t, std::string>{
                           {1, "/dev/ttyUSB0"}, {2, "/dev/ttyUSB1"}, {3, "/dev/ttyUSB0"}, {4, "/dev/ttyUSB1"}}));
    const auto job = RunProcess({kUpgradectl, "records", "--central", readerUrl, "--json", "--job-sha256", kJobSha});
    ASSERT_EQ(JsonLines(job.out).size(), 1u) << job.out << job.err;
    EXPECT_EQ(JsonLines(job.out)[0]["id"], 3);
    const ForwardingStatus last = forwarder.Stop(std::chrono::seconds(5));
    EXPECT_EQ(last.problem, "");
    EXPECT_EQ(last.held, 0);
}
