// upgradectl send and demo, run as real child processes, with the simulated receiver on the
// far end of a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <poll.h>
#include <memory>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/FrameCodec.h"
#include "sim/ReceiverSim.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/JsonLines.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"
#include "upgradefile/Rs232Header.h"
#include "upgradefile/UpgradePackage.h"
#include "upgradefile/PackageFixture.h"

using testsupport::PtyPair;
using testsupport::RunProcess;

using testsupport::JsonLines;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;

std::string WriteUpgradeFile(const TempDir& dir, const std::string& name, std::size_t size, char seed)
{
    return testsupport::WriteTestUpgradeFile(dir, name, size, [seed](std::size_t i) { return static_cast<char>(i * 7 + seed); });
}

// The simulated receiver on the pty's master, for as many power cycles as asked.
class Receiver {
public:
    Receiver(const PtyPair& pty, sim::SimOptions options)
        : sim_(pty.master(), options), thread_([this] { summary_ = sim_.Run(); })
    {
    }
    ~Receiver()
    {
        sim_.Stop();
        if (thread_.joinable())
            thread_.join();
    }
    const sim::SimRunSummary& Finish()
    {
        thread_.join();
        return summary_;
    }

private:
    sim::ReceiverSim sim_;
    sim::SimRunSummary summary_;
    std::thread thread_;
};

// What the store holds after a run, oldest row first.
std::vector<nlohmann::json> StoredRows(const std::string& store)
{
    const auto run = RunProcess({kUpgradectl, "records", "--records", store, "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto rows = JsonLines(run.out);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// A loader that asks for the header and takes it, then starts over (it was reset) before
// asking for any block: the first request a receiver-sim will not make by itself.
bool AskForTheHeaderOnce(int fd)
{
    const KelmorToolSet::ByteBuffer request = KelmorToolSet::BuildFrame(KelmorToolSet::DownloadRequest, {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t answered = 0;
    bool asked = false;
    while (answered < KelmorToolSet::kFrameOverhead + 78 && std::chrono::steady_clock::now() < deadline) {
        // Asked again every half second until the PC offers the file and answers.
        if (!asked || answered == 0) {
            if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
                return false;
            asked = true;
        }
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 500) <= 0)
            continue;
        char bytes[256];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0)
            answered += static_cast<std::size_t>(n);
    }
    return answered >= KelmorToolSet::kFrameOverhead + 78;
}

sim::SimOptions QuickReceiver(int cycles = 1)
{
    sim::SimOptions options;
    options.bootRetry = std::chrono::milliseconds(300);
    options.powerCycles = cycles;
    options.order = sim::BlockOrder::Random;
    return options;
}


}  // namespace

TEST(UpgradectlSend, UpgradesAReceiverAndReportsEveryEventAsJson)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, "app.rs232", 20000, 3);
    PtyPair pty;
    Receiver receiver(pty, QuickReceiver());

    const auto run = RunProcess({kUpgradectl, "send", "--json", "--timeout", "120", "--port", pty.path(), file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(receiver.Finish().allCorrect);

    const auto events = JsonLines(run.out);
    std::vector<std::string> milestones;
    for (const auto& event : events) {
        EXPECT_EQ(event["port"], pty.path());
        EXPECT_EQ(event["line"], 0);
        const std::string name = event["event"];
        if (name != "EventBlockSent" && name != "EventWriteProgress" && name != "EventText")
            milestones.push_back(name);
    }
    EXPECT_EQ(milestones, (std::vector<std::string>{"EventConnected", "EventReady", "EventConnectionEstablished",
                                                     "EventUpgradeOk", "EventDisconnected"}));
    EXPECT_EQ(events.back()["percent"], 100);
    EXPECT_NE(run.err.find("ok, 1 entry sent"), std::string::npos) << run.err;
}

TEST(UpgradectlSend, SendsEveryEntryOfAPackageToTheSameReceiver)
{
    TempDir dir;
    auto first = packagetest::MakeEntry("BOOTER", std::string(3000, 'b'), 7, true, "boot.rs232");
    auto second = packagetest::MakeEntry("APP", std::string(5000, 'a'), 8, false, "app.rs232");
    const std::string package = dir.Write("two.pck", packagetest::BuildPackage({first, second}));
    PtyPair pty;
    Receiver receiver(pty, QuickReceiver(2));

    const auto run = RunProcess({kUpgradectl, "send", "--timeout", "120", "--port", pty.path(), package});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto& summary = receiver.Finish();
    EXPECT_EQ(summary.cycles, 2);
    EXPECT_TRUE(summary.allCorrect);
    EXPECT_NE(run.out.find("ok, 2 entries sent"), std::string::npos) << run.out;
}

TEST(UpgradectlSend, FailuresSayWhyAndExitOne)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, "app.rs232", 4000, 5);

    // A receiver that reports a failed flash write.
    {
        PtyPair pty;
        sim::SimOptions options = QuickReceiver();
        options.result = sim::ReportedResult::Failure;
        Receiver receiver(pty, options);
        const auto run = RunProcess({kUpgradectl, "send", "--timeout", "120", "--port", pty.path(), file});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("Upgrade Failure!"), std::string::npos) << run.out;
    }
    // No receiver answers: the time-out ends the run, and every line is released.
    {
        PtyPair pty;
        const auto run = RunProcess({kUpgradectl, "send", "--timeout", "1", "--port", pty.path(), file});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("timed out"), std::string::npos) << run.out;
    }
    // A missing port and a port another program holds, side by side with a good one.
    {
        PtyPair good, busy;
        const int holder = open(busy.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        Receiver receiver(good, QuickReceiver());
        const auto run = RunProcess({kUpgradectl, "send", "--timeout", "120", "--port", good.path(), "--port",
                                     dir.Path("no-such-port"), "--port", busy.path(), file});
        close(holder);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(receiver.Finish().allCorrect) << "the good port must still be upgraded";
        EXPECT_NE(run.out.find(good.path() + ": ok"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("no such port"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("port busy"), std::string::npos) << run.out;
    }
    // A file that is no upgrade file never opens a port.
    const auto bad = RunProcess({kUpgradectl, "send", "--port", "/dev/null", dir.Write("x.bin", "junk")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find(dir.Path("x.bin") + ": not an upgrade file"), std::string::npos) << bad.err;
}

TEST(UpgradectlSend, PulledAdapterEndsThatPortAtOnceAndTheOtherGoesOn)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, "app.rs232", 200000, 4);
    PtyPair good, pulled;
    Receiver goodReceiver(good, QuickReceiver());
    sim::SimOptions slow = QuickReceiver();
    slow.paceBaud = 115200;  // about 20 s for this image: still sending when the cable goes
    auto pulledReceiver = std::make_unique<Receiver>(pulled, slow);

    // A time-out far beyond the child's own limit: only noticing the lost port ends the run.
    auto running = std::async(std::launch::async, [&] {
        return RunProcess({kUpgradectl, "send", "--timeout", "3600", "--port", good.path(), "--port", pulled.path(), file},
                          {}, 120);
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    pulledReceiver.reset();
    pulled.CloseMaster();
    const auto run = running.get();

    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(goodReceiver.Finish().allCorrect);
    EXPECT_NE(run.out.find(good.path() + ": ok"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(pulled.path() + ": FAILED, port lost (was the adapter unplugged?)"), std::string::npos)
        << run.out;
}

TEST(UpgradectlSend, CtrlCReleasesEveryPortAndExits130)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, "app.rs232", 4000, 9);
    PtyPair first, second;
    const auto run =
        RunProcess({kUpgradectl, "send", "--port", first.path(), "--port", second.path(), file}, {}, 60, 1500);
    EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
    EXPECT_NE(run.out.find("interrupted"), std::string::npos) << run.out;
    for (const PtyPair* pty : {&first, &second}) {
        const int fd = open(pty->path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << pty->path() << " still held";
        close(fd);
    }
}

// A row says what the receiver or the operator did, and nothing else: a receiver that asks
// for the header again goes on in the same attempt (it reported no failure), and Ctrl-C is
// the operator's stop, not a crash.
TEST(UpgradectlSend, RecordsOnlyWhatTheReceiverOrTheOperatorCaused)
{
    TempDir dir;
    const std::string store = dir.Path("records.sqlite");
    // A folder others may enter is left as it is, and said once.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const std::string folderNote = "upgradectl: the records folder " + dir.path() + " (mode 0755) lets other accounts in";
    {
        SCOPED_TRACE("a header asked for twice");
        const std::string file = WriteUpgradeFile(dir, "app.rs232", 6000, 3);
        PtyPair pty;
        auto running = std::async(std::launch::async, [&] {
            return RunProcess({kUpgradectl, "send", "--timeout", "120", "--records", store, "--port", pty.path(), file},
                              {}, 150);
        });
        ASSERT_TRUE(AskForTheHeaderOnce(pty.master()));
        Receiver receiver(pty, QuickReceiver());
        const auto run = running.get();
        EXPECT_TRUE(receiver.Finish().allCorrect);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::size_t said = run.err.find(folderNote);
        EXPECT_NE(said, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(folderNote, said + 1), std::string::npos) << run.err;
        const auto rows = StoredRows(store);
        ASSERT_EQ(rows.size(), 1u) << run.out;
        EXPECT_EQ(rows[0]["result"], "ok");
        EXPECT_GE(rows[0]["bytes_sent"].get<int64_t>(), 6000);
    }
    {
        SCOPED_TRACE("Ctrl-C in the middle of a transfer");
        const std::string file = WriteUpgradeFile(dir, "big.rs232", 200000, 8);
        PtyPair pty;
        sim::SimOptions slow = QuickReceiver();
        slow.paceBaud = 115200;  // about 20 s: still sending when Ctrl-C comes
        Receiver receiver(pty, slow);
        const auto run = RunProcess({kUpgradectl, "send", "--records", store, "--port", pty.path(), file}, {}, 60, 4000);
        EXPECT_EQ(run.exitCode, 130) << run.out << run.err;
        const auto rows = StoredRows(store);
        ASSERT_EQ(rows.size(), 2u) << run.out;
        EXPECT_EQ(rows[1]["result"], "canceled");
        EXPECT_FALSE(rows[1]["ended_at"].is_null());
        EXPECT_FALSE(rows[1]["duration_ms"].is_null());
    }
}

TEST(UpgradectlDemo, ShowsACompleteUpgrade)
{
    const auto run = RunProcess({kUpgradectl, "demo", "--size", "8192"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("ok, 1 entry sent"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("every block and the whole image verified"), std::string::npos) << run.out;
}

// Paced like a wire, several at once on a busy machine: the PC's side is done when it has read
// the result, and the simulated receiver, which prints its reboot line after that, gets to
// finish before the demo stops it.
TEST(UpgradectlDemo, PacedDemosAtOnceEachHearTheReceiverOut)
{
    TempDir dir;
    constexpr int kAtOnce = 6;
    std::vector<std::future<testsupport::ProcessResult>> runs;
    for (int i = 0; i < kAtOnce; ++i)
        runs.push_back(std::async(std::launch::async, [&dir, i] {
            return RunProcess({kUpgradectl, "demo", "--pace", "115200", "--size", "8192"},
                              {"UPGRADETOOL_RECORDS=" + dir.Path("records-" + std::to_string(i) + ".sqlite")});
        }));
    for (auto& run : runs) {
        const testsupport::ProcessResult result = run.get();
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("every block and the whole image verified"), std::string::npos) << result.out;
    }
}
