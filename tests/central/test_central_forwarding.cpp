// The forwarder in this process against a real server: two stations' stores forwarded to
// one central table, and upgradectl records asking that table with the local filters.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "CentralTestSupport.h"
#include "central/CentralSchema.h"
#include "central/Forwarder.h"
#include "central/PgConnection.h"
#include "records/ForwardingLedger.h"
#include "records/RecordStore.h"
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
    EXPECT_EQ(forwarder.Stop(std::chrono::seconds(5)).problem, "");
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
    const std::multiset<RowKey> central = CentralRows(url);
    EXPECT_EQ(central, std::multiset<RowKey>(local.begin(), local.end()));
    EXPECT_EQ(central.size(), 5u);

    const auto all = RunProcess({kUpgradectl, "records", "--central", url, "--json"});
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
        std::vector<std::string> command = {kUpgradectl, "records", "--central", url, "--json"};
        command.insert(command.end(), f.filter.begin(), f.filter.end());
        const auto run = RunProcess(command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(JsonLines(run.out).size(), f.rows) << f.filter[0] << " " << f.filter[1];
    }

    const auto summary = RunProcess({kUpgradectl, "records", "--central", url, "--summary", "--csv"});
    EXPECT_EQ(summary.out,
              "day,station,port,ok,failed,other\r\n"
              "2026-12-16,line-2,/dev/ttyUSB0,1,0,0\r\n2026-12-16,line-2,/dev/ttyUSB1,1,0,0\r\n"
              "2026-12-15,line-1,/dev/ttyUSB0,1,1,0\r\n2026-12-15,line-1,/dev/ttyUSB1,1,0,0\r\n")
        << summary.err;
    const auto table = RunProcess({kUpgradectl, "records", "--central", url});
    EXPECT_NE(table.out.find("station"), std::string::npos) << table.out;

    const auto local1 = RunProcess({kUpgradectl, "records", "--records", line1, "--summary"});
    EXPECT_NE(local1.out.find("every finished record sent"), std::string::npos) << local1.out;
}

TEST_F(CentralTest, SchemaIsMadeOnceAndANewerOneIsRefused)
{
    using Clock = PgConnection::Clock;
    PgConnection db(url, Clock::now() + std::chrono::seconds(30));
    EnsureCentralSchema(db, Clock::now() + std::chrono::seconds(30));
    EnsureCentralSchema(db, Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(db.Execute("SELECT version FROM upgradetool_schema", Clock::now() + std::chrono::seconds(30)).Text(0, 0),
              std::to_string(CentralSchemaVersion()));
    db.Execute("UPDATE upgradetool_schema SET version = version + 1", Clock::now() + std::chrono::seconds(30));
    try {
        EnsureCentralSchema(db, Clock::now() + std::chrono::seconds(30));
        ADD_FAILURE() << "a newer schema was taken";
    } catch (const CentralError& error) {
        EXPECT_NE(std::string(error.what()).find("newer version"), std::string::npos) << error.what();
    }
}

TEST_F(CentralTest, UnreachableServerKeepsRowsWaitingWithTheReason)
{
    TempDir dir;
    const std::string store = FillStore(dir, "line-3", 2, "2026-12-15T07:00:00Z");
    const std::string nowhere = "postgresql://station:hunter2-pw@/central?host=" + dir.path();
    Forwarder forwarder(store, nowhere);
    ASSERT_TRUE(Eventually([&] { return !forwarder.Status().problem.empty(); }, 60));
    const ForwardingStatus status = forwarder.Stop(std::chrono::seconds(1));
    EXPECT_EQ(status.waiting, 2);
    EXPECT_EQ(status.since, "2026-12-15T07:01:30.000Z");
    EXPECT_EQ(status.problem.find("hunter2-pw"), std::string::npos) << status.problem;
    EXPECT_NE(status.problem.find("station:***@"), std::string::npos) << status.problem;
    EXPECT_EQ(WaitingRows(store), 2);
}
