// upgradectl station --serve as a line runs it: the real program over pty pairs with simulated
// receivers, an events client attached from the start. Every unit's end reaches the client
// once, and what the API says is what the station said and the store holds.
#include <signal.h>

#include <atomic>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "ServeTestSupport.h"
#include "sim/ReceiverSim.h"
#include "support/ChildProcess.h"
#include "support/JsonLines.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"

using namespace std::chrono_literals;
using nlohmann::json;
using servetest::SseEvent;
using testsupport::ChildProcess;
using testsupport::PtyPair;

namespace {

// The built program runs as a child process and is judged from outside, by its output, exit code,
// web API and record store. In the first test two simulated receivers work the master ends of the
// pty pairs while a client thread collects events. The order there is fixed: the station serves
// before the client attaches, the client is attached before the units start, the API is asked
// while the station lives, and the store is read after it has stopped. The second test starts the
// program with settings it must refuse.
const std::string kUpgradectl = UPGRADECTL_PATH;

// The two receivers differ only in the result they report. A reported failure is part of the plan,
// so the test expects `allCorrect` from both runs.
sim::SimOptions OneUnit(bool fails)
{
    sim::SimOptions options;
    options.bootRetry = 300ms;
    options.bootAttempts = 400;
    options.powerCycles = 1;
    options.answerTimeout = 10s;
    options.result = fails ? sim::ReportedResult::Failure : sim::ReportedResult::Ok;
    return options;
}

// The condition is tried before the deadline is looked at, so one that already holds costs no
// sleep, and one that comes true during the last sleep still counts.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

std::vector<SseEvent> OfType(const std::vector<SseEvent>& events, const std::string& type)
{
    std::vector<SseEvent> found;
    for (const SseEvent& event : events)
        if (event.type == type)
            found.push_back(event);
    return found;
}

}  // namespace

TEST(StationServe, EveryUnitReachesTheClientOnceAndTheApiAgreesWithTheStore)
{
    TempDir dir;
    const std::string file = testsupport::WriteTestUpgradeFile(
        dir, "app.rs232", 20000, [](std::size_t i) { return static_cast<char>(i * 7 + 3); }, "V9");
    const std::string store = dir.Path("records.sqlite");
    PtyPair slotA, slotB;
    ChildProcess station({kUpgradectl, "station", "--json", "--records", store, "--serve", "127.0.0.1:0", "--port",
                          "A1=" + slotA.path(), "--port", "B2=" + slotB.path(), file},
                         {}, dir.Path("station.out"));
    std::smatch served;
    // The station is given port 0, so the port in use can be learned only from this line of its
    // output.
    const std::regex kServed("serving the line at http://127\\.0\\.0\\.1:(\\d+)/");
    // `served` points into this string instead of holding copies, so `out` lives outside the
    // lambda and must not change until the port has been read from it.
    std::string out;
    ASSERT_TRUE(WaitFor([&] {
        out = station.Output();
        return std::regex_search(out, served, kServed) && Count(out, "EventReady") >= 2;
    }, 60s)) << out;
    const int port = std::stoi(served[1]);

    // The client is there before any unit, and stays until both units' rows are in.
    std::atomic<bool> attached{false};
    auto client = std::async(std::launch::async, [port, &attached] {
        return servetest::ReadEvents(port, {}, [&attached](const std::vector<SseEvent>& events) {
            attached = !events.empty();  // the whole line came first
            // Both types are awaited because a unit's row and its end are separate events;
            // stopping at the second "unit" could miss a row.
            return OfType(events, "row").size() >= 2 && OfType(events, "unit").size() >= 2;
        }, 180s);
    });
    ASSERT_TRUE(WaitFor([&] { return attached.load(); }, 60s));
    // Both units run at the same time, so either may finish first. That is why the results below
    // are kept by slot and not compared in order.
    auto unitA = std::async(std::launch::async, [&] { return sim::ReceiverSim(slotA.master(), OneUnit(false)).Run().allCorrect; });
    auto unitB = std::async(std::launch::async, [&] { return sim::ReceiverSim(slotB.master(), OneUnit(true)).Run().allCorrect; });
    EXPECT_TRUE(unitA.get());
    EXPECT_TRUE(unitB.get());
    const std::vector<SseEvent> events = client.get();

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().type, "line");
    const std::vector<SseEvent> units = OfType(events, "unit");
    ASSERT_EQ(units.size(), 2u) << "each unit's end once\n" << station.Output();
    std::map<std::string, std::string> results;
    for (const SseEvent& unit : units)
        results[unit.Json()["slot"]] = unit.Json()["result"];
    EXPECT_EQ(results, (std::map<std::string, std::string>{{"A1", "ok"}, {"B2", "failed"}}));
    // Every event once, in order.
    for (std::size_t i = 1; i < events.size(); ++i) {
        // The number follows the dash, so "41-7" gives 7. Each must be one more than the last,
        // starting from the whole line's own id, which rules out gaps and repeats.
        const auto number = [](const std::string& id) { return std::stoull(id.substr(id.find('-') + 1)); };
        EXPECT_EQ(number(events[i].id), number(events[i - 1].id) + 1) << events[i].id;
    }

    const servetest::Answer line = servetest::Ask(port, "GET", "/api/line");
    ASSERT_EQ(line.status, 200);
    EXPECT_EQ(line.body["totals"]["ok"], 1);
    EXPECT_EQ(line.body["totals"]["failed"], 1);
    EXPECT_EQ(line.body["slots"][0]["slot"], "A1");
    EXPECT_EQ(line.body["slots"][0]["ok"], 1);
    EXPECT_EQ(line.body["slots"][1]["failed"], 1);
    const servetest::Answer served_units = servetest::Ask(port, "GET", "/api/units");
    ASSERT_EQ(served_units.status, 200);

    station.Signal(SIGINT);
    // 130 is 128 plus 2, the number of SIGINT: the usual exit code of a program ended by Ctrl-C.
    EXPECT_EQ(station.Wait(60), 130) << station.Output();
    const auto stored = testsupport::RunProcess({kUpgradectl, "records", "--records", store, "--json"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    const std::vector<json> rows = testsupport::JsonLines(stored.out);
    ASSERT_EQ(rows.size(), 2u);
    // The API's rows are the store's, column for column, as the station took them at each
    // unit's result: what the receiver printed after it reaches the store later.
    ASSERT_EQ(served_units.body["units"].size(), 2u);
    // Looking rows up by id makes the comparison independent of the order in which the store and
    // the API list them.
    std::map<int64_t, json> byId;
    for (const json& row : rows)
        byId[row["id"]] = row;
    // The rows sent as events are checked along with those of /api/units, so both ways of getting
    // a row must agree with the store.
    std::vector<json> servedRows = served_units.body["units"];
    for (const SseEvent& row : OfType(events, "row"))
        servedRows.push_back(row.Json());
    for (json row : servedRows) {
        json stored = byId[row["id"]];
        const std::string text = row["receiver_text"], storedText = stored["receiver_text"];
        // The served text has to be the beginning of the stored one: "ab" against "abc" passes,
        // "b" does not. The column is then erased from both copies so that all the others can be
        // compared exactly.
        EXPECT_EQ(storedText.rfind(text, 0), 0u) << text << "\n---\n" << storedText;
        row.erase("receiver_text");
        stored.erase("receiver_text");
        EXPECT_EQ(row, stored);
    }
}

TEST(StationServe, RefusesToServeWhatItCannotGuardBeforeOpeningAPort)
{
    TempDir dir;
    const std::string file = testsupport::WriteTestUpgradeFile(
        dir, "app.rs232", 2000, [](std::size_t i) { return static_cast<char>(i); }, "V9");
    const std::string shortToken = dir.Write("short.token", "letmein\n");
    // This job sets the address in its file, so the demand for a token must hold there as it does
    // for the command line.
    const std::string job = dir.Write("line.toml", "file = \"app.rs232\"\nsha256 = \"" + std::string(64, 'a') +
                                                       "\"\nserve = \"0.0.0.0:0\"\n"
                                                       "[[port]]\nlabel = \"A1\"\nport = \"/dev/null\"\n");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--serve", "0.0.0.0:0", file}, "needs --serve-token FILE"},
        {{"--serve", "127.0.0.1", file}, "is not ADDR:PORT"},
        {{"--serve", "127.0.0.1:0", "--serve-token", shortToken, file}, "shorter than 16 characters"},
        {{"--serve", "127.0.0.1:0", "--serve-token", dir.Path("absent.token"), file}, "cannot read the token file"},
        {{"--job", job}, "needs --serve-token FILE"},
    };
    for (const Case& c : cases) {
        // Every case shares these arguments and adds its own. The job case adds no upgrade file,
        // since the job names one.
        std::vector<std::string> argv = {kUpgradectl, "station", "--no-records", "--port", "/dev/null"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = testsupport::RunProcess(argv, {}, 60);
        EXPECT_EQ(run.exitCode, 2) << c.said << "\n" << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("letmein"), std::string::npos) << "the token is never said";
    }
}
