// upgradectl station forwarding to a real server while simulated receivers take units on pty
// pairs: several stations at once, the server going away and back, a program killed between
// sending and marking, and a password the server refuses.
#include <future>
#include <signal.h>
#include <thread>

#include "CentralTestSupport.h"
#include "sim/ReceiverSim.h"
#include "support/ChildProcess.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"
#include "upgradefile/Rs232Header.h"

using testsupport::ChildProcess;
using testsupport::PtyPair;
using testsupport::RunProcess;
using namespace std::chrono_literals;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
// Longer than the quiet time after which a station arms a line again (about 6 s), with
// room for a loaded machine.
constexpr auto kQuietGap = 12s;

std::string WriteUpgradeFile(const TempDir& dir)
{
    // The multiplier 7 is odd, so the pattern runs through all 256 byte values before it repeats:
    // index 0 gives 3, index 36 gives 255 and index 37 wraps to 6. A shifted or dropped byte
    // therefore changes the content.
    return testsupport::WriteTestUpgradeFile(
        dir, "app.rs232", 6000, [](std::size_t i) { return static_cast<char>(i * 7 + 3); }, "V7");
}

// One unit on `fd`; true when it saw a correct upgrade.
bool OneUnit(int fd)
{
    // Run() holds its thread until the simulated receiver is done, so the tests start this
    // function with std::async beside the station. The descriptor still belongs to the PtyPair,
    // which has to outlive the call.
    sim::SimOptions options;
    options.bootRetry = 300ms;
    options.powerCycles = 1;
    options.answerTimeout = 10s;
    sim::ReceiverSim receiver(fd, options);
    return receiver.Run().allCorrect;
}

// With `units` at 0 the --units option is left out and the station runs until a signal ends it; a
// positive count lets it end by itself, as callers using RunProcess need. The ports are borrowed
// only while their paths are copied.
std::vector<std::string> StationCommand(const std::string& file, const std::string& store, const std::string& url,
                                        const std::vector<const PtyPair*>& ports, int units)
{
    std::vector<std::string> command = {kUpgradectl, "station", "--records", store, "--central", url};
    if (units > 0)
        command.insert(command.end(), {"--units", std::to_string(units)});
    for (const PtyPair* pty : ports)
        command.insert(command.end(), {"--port", pty->path()});
    command.push_back(file);
    return command;
}

}  // namespace

TEST_F(CentralTest, FourStationsAtOnceGiveTheUnionOfTheirRows)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir);
    std::vector<std::unique_ptr<PtyPair>> ptys;
    // Declared after `ptys` so that it is destroyed first: a future from std::async waits for its
    // task, so no receiver is still using a pty when that closes.
    std::vector<std::future<bool>> receivers;
    for (int i = 0; i < 8; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        receivers.push_back(std::async(std::launch::async, OneUnit, ptys.back()->master()));
    }
    std::vector<std::future<testsupport::ProcessResult>> stations;
    std::vector<std::string> stores;
    for (int s = 0; s < 4; ++s) {
        stores.push_back(dir.Path("station" + std::to_string(s) + ".sqlite"));
        // Station s gets ptys 2s and 2s+1, so station 3 has 6 and 7. Each receiver takes one unit,
        // which makes the two units that --units asks for.
        const auto command = StationCommand(file, stores.back(), url, {ptys[2 * s].get(), ptys[2 * s + 1].get()}, 2);
        // The command is captured by copy because the loop's variable is gone before the thread
        // finishes with it.
        stations.push_back(std::async(std::launch::async, [command] { return RunProcess(command, {}, 240); }));
    }
    for (auto& station : stations) {
        const auto run = station.get();
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // A station that exits with rows still unsent says so, so the missing phrase means its
        // store was emptied before it ended.
        EXPECT_EQ(run.out.find("waiting to be sent"), std::string::npos) << run.out;
    }
    for (auto& receiver : receivers)
        EXPECT_TRUE(receiver.get());

    std::set<RowKey> local;
    for (const std::string& store : stores) {
        const std::set<RowKey> rows = LocalRows(store);
        EXPECT_EQ(rows.size(), 2u) << store;
        EXPECT_EQ(WaitingRows(store), 0) << store;
        local.insert(rows.begin(), rows.end());
    }
    // The central side is a multiset so that a row delivered twice counts twice: the four stores
    // give 8 keys, and a ninth row would break the equality.
    EXPECT_EQ(CentralRows(readerUrl), std::multiset<RowKey>(local.begin(), local.end()));
}

TEST_F(CentralTest, ServerStoppedDuringTheRunGetsEveryRowOnce)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir);
    const std::string store = dir.Path("records.sqlite");
    PtyPair pty;
    std::promise<void> serverStopped;
    auto receivers = std::async(std::launch::async, [&] {
        const bool first = OneUnit(pty.master());
        // Holds the second unit back until the server is down, so its row has to wait in the
        // store.
        serverStopped.get_future().wait();
        std::this_thread::sleep_for(kQuietGap);
        // OneUnit stands before `first` in the && so that the second unit runs even when the first
        // went wrong; the steps below wait for its row.
        return OneUnit(pty.master()) && first;
    });
    ChildProcess station(StationCommand(file, store, url, {&pty}, 0), {}, dir.Path("station.out"));

    // Row 1 must have arrived before the server stops; otherwise it could be waiting too, and the
    // count of exactly 1 below would not mean the second unit.
    ASSERT_TRUE(Eventually([&] { return CentralRows(readerUrl).size() == 1; }, 120)) << station.Output();
    cluster->Stop();
    serverStopped.set_value();
    // The second unit's row waits in the store while the server is away.
    const bool waited = Eventually([&] { return WaitingRows(store) == 1; }, 120);
    cluster->Start();
    EXPECT_TRUE(waited) << station.Output();
    // The same station process has to find the server again by itself; nothing restarts it.
    EXPECT_TRUE(Eventually([&] { return CentralRows(readerUrl).size() == 2; }, 120)) << station.Output();
    EXPECT_TRUE(receivers.get());
    station.Signal(SIGINT);
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(station.Wait(60), 130) << station.Output();

    const std::set<RowKey> local = LocalRows(store);
    EXPECT_EQ(local.size(), 2u);
    EXPECT_EQ(CentralRows(readerUrl), std::multiset<RowKey>(local.begin(), local.end()));
    EXPECT_EQ(WaitingRows(store), 0);
    EXPECT_NE(station.Output().find("records wait here"), std::string::npos) << station.Output();
}

TEST_F(CentralTest, KilledBetweenSendAndMarkLeavesNoDuplicate)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir);
    const std::string store = dir.Path("records.sqlite");
    PtyPair pty;
    {
        auto receiver = std::async(std::launch::async, OneUnit, pty.master());
        // The forwarder stops after the server took the row and before it marks it sent.
        ChildProcess station(StationCommand(file, store, url, {&pty}, 0),
                             {"UPGRADETOOL_CENTRAL_TEST_PAUSE_AFTER_SEND=600000"}, dir.Path("first.out"));
        ASSERT_TRUE(Eventually([&] { return CentralRows(readerUrl).size() == 1; }, 120)) << station.Output();
        // SIGKILL cannot be caught, so the station has no chance to mark the row on its way out.
        station.Signal(SIGKILL);
        station.Wait(30);
        EXPECT_TRUE(receiver.get());
    }
    EXPECT_EQ(WaitingRows(store), 1) << "sent, but killed before it was marked";

    // The next program on the store sends that row again, and the server keeps one copy.
    auto receiver = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(kQuietGap);
        return OneUnit(pty.master());
    });
    const auto second = RunProcess(StationCommand(file, store, url, {&pty}, 1), {}, 180);
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_TRUE(receiver.get());
    const std::set<RowKey> local = LocalRows(store);
    EXPECT_EQ(local.size(), 2u);
    // Two units were taken and one row was sent twice; a second copy kept by the server would make
    // three rows against two local keys.
    EXPECT_EQ(CentralRows(readerUrl), std::multiset<RowKey>(local.begin(), local.end()));
    EXPECT_EQ(WaitingRows(store), 0);
}

TEST_F(CentralTest, WrongPasswordStationStillUpgradesAndSaysRowsWait)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir);
    const std::string store = dir.Path("records.sqlite");
    // A distinctive text, so that finding it in any output can only mean the password was printed.
    const std::string secret = "not-the-password-4471";
    PtyPair pty;
    auto receiver = std::async(std::launch::async, OneUnit, pty.master());
    const auto run = RunProcess(StationCommand(file, store, cluster->Url("central", "station", secret), {&pty}, 1), {}, 180);
    EXPECT_TRUE(receiver.get());
    // A refused login does not fail the run: the exit code speaks for the upgrade, and the waiting
    // row is told in the output.
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find("1 record waiting to be sent since"), std::string::npos) << said;
    EXPECT_NE(said.find("password authentication failed"), std::string::npos) << said;
    EXPECT_EQ(said.find(secret), std::string::npos) << said;

    // A separate process reads the store after the station has ended, so the waiting count must
    // come from what was saved there.
    const auto summary = RunProcess({kUpgradectl, "records", "--records", store, "--summary"});
    EXPECT_NE(summary.out.find("1 record waiting to be sent since"), std::string::npos) << summary.out;
    EXPECT_EQ(summary.out.find(secret), std::string::npos) << summary.out;
    EXPECT_EQ(CentralRows(readerUrl).size(), 0u);
    EXPECT_EQ(WaitingRows(store), 1);
}
