// upgradectl send as a real child process whose records store another program holds locked
// when the unit ends: the program waits while the store may still take its rows and says so;
// when the lock goes, every row is written; at Ctrl-C during the wait, each unit not recorded is
// named and its row kept in a file beside the store. Nothing handed to the writer is lost unsaid.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "records/RecordStore.h"
#include "records/SqliteDatabase.h"
#include "sim/ReceiverSim.h"
#include "support/ChildProcess.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"

using testsupport::ChildProcess;
using testsupport::PtyPair;
using namespace std::chrono_literals;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
const std::string kRecordsWriter = RECORDS_WRITER_PATH;

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

bool StoreReady(const std::string& path)
{
    if (!std::filesystem::exists(path))
        return false;
    try {
        return std::stoi(KelmorToolSet::SqliteDatabase(path, 1000).PragmaText("user_version")) ==
               KelmorToolSet::RecordStore::SchemaVersion();
    } catch (const std::exception&) {
        return false;
    }
}

int64_t StoredRows(const std::string& path)
{
    KelmorToolSet::SqliteDatabase db(path, 5000);
    KelmorToolSet::SqliteStatement count = db.Prepare("SELECT count(*) FROM upgrades");
    count.Step();
    return count.Int(0);
}

// `upgradectl send` of one unit whose store another program locks for `lockSeconds` once
// the program has opened it; the unit is served while the lock is held.
struct LockedSend {
    LockedSend(const TempDir& dir, int lockSeconds)
        : store(dir.Path("records.sqlite")),
          file(testsupport::WriteTestUpgradeFile(dir, "app.rs232", 6000, [](std::size_t i) { return static_cast<char>(i); })),
          send({kUpgradectl, "send", "--records", store, "--port", pty.path(), file}, {}, dir.Path("send.log"))
    {
        if (!WaitFor([&] { return StoreReady(store); }, 60s))
            throw std::runtime_error("the store was not opened: " + send.Output());
        locker = std::make_unique<ChildProcess>(
            std::vector<std::string>{kRecordsWriter, store, "lock", std::to_string(lockSeconds)}, std::vector<std::string>{},
            dir.Path("locker.log"));
        if (!WaitFor([&] { return locker->Output().find("locked") != std::string::npos; }, 60s))
            throw std::runtime_error("the store was not locked: " + locker->Output());
        sim::SimOptions options;
        options.bootRetry = 300ms;
        options.powerCycles = 1;
        served = sim::ReceiverSim(pty.master(), options).Run().allCorrect;
    }

    const std::string store;
    PtyPair pty;
    const std::string file;
    ChildProcess send;
    std::unique_ptr<ChildProcess> locker;
    bool served = false;
};

}  // namespace

TEST(WriterDrain, AStopWaitsForALockedStoreAndWritesEveryRow)
{
    TempDir dir;
    LockedSend run(dir, 15);
    ASSERT_TRUE(run.served);
    ASSERT_TRUE(WaitFor([&] { return run.send.Output().find("still to be written") != std::string::npos; }, 60s))
        << run.send.Output();
    EXPECT_EQ(run.send.Wait(120), 0) << run.send.Output();
    const std::string said = run.send.Output();
    EXPECT_NE(said.find("1 record still to be written to " + run.store + ": the records store has not taken a row for "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("another program holds it locked); Ctrl-C abandons them"), std::string::npos) << said;
    EXPECT_NE(said.find("every record written to " + run.store), std::string::npos) << said;
    EXPECT_EQ(said.find("could not be written"), std::string::npos) << said;
    EXPECT_EQ(StoredRows(run.store), 1);
}

TEST(WriterDrain, CtrlCWhileItWaitsNamesEachUnitAndKeepsItsRowBesideTheStore)
{
    TempDir dir;
    LockedSend run(dir, 300);
    ASSERT_TRUE(run.served);
    ASSERT_TRUE(WaitFor([&] { return run.send.Output().find("Ctrl-C abandons them") != std::string::npos; }, 60s))
        << run.send.Output();
    run.send.Signal(SIGINT);
    run.send.Wait(60);
    const std::string said = run.send.Output();
    EXPECT_NE(said.find("upgradectl: not recorded: " + run.pty.path() + ": unit not known: app.rs232 entry 1 of 1, ok at "),
              std::string::npos)
        << said;
    const std::string kept = run.store + ".unwritten-";
    const auto keptAt = said.find("1 record could not be written to " + run.store + ": abandoned at Ctrl-C");
    ASSERT_NE(keptAt, std::string::npos) << said;
    const auto named = said.find(kept, keptAt);
    ASSERT_NE(named, std::string::npos) << said;
    const std::string path = said.substr(named, said.find(".csv", named) + 4 - named);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::stringstream csv;
    csv << in.rdbuf();
    EXPECT_NE(csv.str().find(",ok,"), std::string::npos) << csv.str();
}
