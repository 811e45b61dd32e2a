// The report over what a real station left: `upgradectl station` serving a two-entry package
// to a simulated receiver over a pty pair, killed outright (SIGKILL, as a power cut) after the
// unit took the first entry and before it asked for the second. No unit reads as done, before
// the store is next opened and after.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "sim/ReceiverSim.h"
#include "support/ChildProcess.h"
#include "support/JsonLines.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "upgradefile/PackageFixture.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;

// `result` of the store's rows by id, read only (as any other reader would), "" when there is
// no store yet.
std::vector<std::string> ResultsIn(const std::string& store)
{
    std::vector<std::string> results;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT result FROM upgrades ORDER BY id", -1, &select, nullptr) == SQLITE_OK)
            while (sqlite3_step(select) == SQLITE_ROW)
                results.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return results;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

json Totals(const std::string& store)
{
    const testsupport::ProcessResult run = testsupport::RunProcess({kUpgradectl, "report", "--records", store, "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const json document = json::parse(run.out);
    json totals = {{"ok", document["totals"]["ok"]}, {"failed", document["totals"]["failed"]},
                   {"other", document["totals"]["other"]}};
    totals["results"] = json::array();
    for (const json& failure : document["failures"])
        totals["results"].push_back(failure["result"]);
    return totals;
}

}  // namespace

TEST(ReportOfAKilledStation, AUnitLeftBetweenEntriesIsNeverDone)
{
    TempDir dir;
    const auto first = packagetest::MakeEntry("BOOTER", std::string(3000, 'b'), 7, true, "boot.rs232");
    const auto second = packagetest::MakeEntry("APP", std::string(5000, 'a'), 8, false, "app.rs232");
    const std::string package = dir.Write("two.pck", packagetest::BuildPackage({first, second}));
    const std::string store = dir.Path("records.sqlite");
    testsupport::PtyPair pty;
    testsupport::ChildProcess station({kUpgradectl, "station", "--records", store, "--port", pty.path(), package}, {},
                                      dir.Path("station.log"));

    // One power cycle: the receiver takes the first entry, reports it done and reboots; the
    // station waits for it to ask for the second, which it never does.
    sim::SimOptions once;
    once.bootRetry = 300ms;
    once.bootAttempts = 400;
    once.powerCycles = 1;
    once.answerTimeout = 10s;
    sim::ReceiverSim receiver(pty.master(), once);
    ASSERT_TRUE(receiver.Run().allCorrect) << station.Output();
    ASSERT_TRUE(WaitFor([&] { return ResultsIn(store) == std::vector<std::string>{"ok"}; }, 60s)) << station.Output();
    station.Signal(SIGKILL);
    EXPECT_EQ(station.Wait(60), -1);

    // Read as it was left: the first entry's ok row is no done unit.
    EXPECT_EQ(Totals(store), json({{"ok", 0}, {"failed", 0}, {"other", 1}, {"results", {"incomplete"}}}));
    // The next program to open the store writes the entry that followed as interrupted.
    const testsupport::ProcessResult records =
        testsupport::RunProcess({kUpgradectl, "records", "--records", store, "--json"});
    ASSERT_EQ(records.exitCode, 0) << records.err;
    const auto rows = testsupport::JsonLines(records.out);
    ASSERT_EQ(rows.size(), 2u) << records.out;
    EXPECT_EQ(rows[0]["result"], "interrupted");
    EXPECT_EQ(rows[0]["entry_index"], 1);
    EXPECT_EQ(rows[0]["entry_count"], 2);
    EXPECT_EQ(rows[1]["result"], "ok");
    EXPECT_EQ(Totals(store), json({{"ok", 0}, {"failed", 0}, {"other", 1}, {"results", {"interrupted"}}}));
}
