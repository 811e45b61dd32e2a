// Lines whose ports are on a device server: ser2net bridges TCP to pseudo-terminals whose far
// ends run the simulated receiver, which checks every block. Whole upgrades of every kind,
// sixteen lines at once, and a server killed mid-transfer beside a local line.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "LineFixture.h"
#include "ProcessUsage.h"
#include "Ser2net.h"
#include "TestImages.h"
#include "engine/EventCode.h"
#include "sim/ReceiverSim.h"
#include "upgradefile/Rs232Header.h"

using namespace KelmorToolSet;
using namespace enginetest;
using namespace nettest;
using namespace std::chrono_literals;

namespace {

class NetworkLines : public LineFixture {};

// A line with nothing to read costs a few reads a second; a spinning one most of a core.
constexpr double kIdleCpuShare = 0.2;
constexpr auto kMeasuredFor = 2500ms;

// A Telnet connection doubles each 0xFF, so this payload takes about twice its size on the wire:
// 100000 bytes become 200000. Data and DataLength are set before BuildImage so that the image is
// made from the finished header.
UpgradeBufPtr EntryOf0xFF(std::size_t payloadSize, int32_t id)
{
    Rs232Header header;
    header.SetHeader("ACME", "BOX", "HW1", "V1.0", "1", "APP", "");
    header.Data.assign(payloadSize, '\xff');
    header.DataLength = static_cast<uint32_t>(payloadSize);
    auto entry = EntryWithImage(header.BuildImage(), id);
    entry->Header = header;
    return entry;
}

sim::SimOptions Loader(const ByteBuffer& image, uint32_t blockSize, sim::BlockOrder order, uint32_t seed,
                       sim::ReportedResult result = sim::ReportedResult::Ok)
{
    sim::SimOptions options;
    options.blockSize = blockSize;
    options.order = order;
    options.seed = seed;
    options.expectedImage = image;
    options.result = result;
    // Many busy threads and ser2net may share two cores: wait generously for every answer.
    options.bootRetry = 5s;
    options.bootAttempts = 4;
    options.answerTimeout = 15s;
    return options;
}

// Compares the receiver's account with the line's event log. A receiver that reports failure must
// still have got a correct image, so Correct() is expected either way. A failed ASSERT_TRUE leaves
// only this function; the calling test goes on.
void ExpectCleanUpgrade(int32_t line, const sim::SimResult& result, bool reportsOk)
{
    EXPECT_TRUE(result.Correct()) << result.failure;
    EXPECT_EQ(result.badAnswers, 0u);
    EXPECT_EQ(result.reportedOk, reportsOk);
    // The line logs its end on its own time, so the counts below are read only after that event
    // has come.
    ASSERT_TRUE(EventLog::Instance().WaitFor(line, reportsOk ? EventUpgradeOk : EventUpgradeFailed));
    // A resend or a dropped request would part the two counts. The log's count takes in whatever
    // it holds for the line, so it fits one upgrade; a second on the same log has to subtract the
    // earlier blocks, as the restart test does.
    EXPECT_EQ(EventLog::Instance().Count(line, EventBlockSent), result.blocksRequested);
    EXPECT_EQ(EventLog::Instance().Count(line, EventInvalidFrame), 0u);
    EXPECT_EQ(EventLog::Instance().Count(line, EventInvalidStateTransition), 0u);
}

// CPU seconds of the whole process per second of wall time: 0.5 s used over 2.5 s gives 0.2, and
// several busy threads can exceed 1. Other work in the process counts too, so it must have ended
// first.
double CpuShareOver(std::chrono::milliseconds period)
{
    const double before = faulttest::ProcessCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(period);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    return (faulttest::ProcessCpuSeconds() - before) / elapsed.count();
}

bool WaitIdle(UpgradeLine& line)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!line.IsIdle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return line.IsIdle();
}

}  // namespace

TEST_F(NetworkLines, WholeUpgradesThroughSer2net)
{
    // The cases vary block size and order, the escaping of 0xFF, the reported result and the
    // scheme. 0xFFFF is 65535, one byte short of 64 KiB.
    const struct {
        const char* name;
        Accepter accepter;
        UpgradeBufPtr entry;
        uint32_t blockSize;
        sim::BlockOrder order;
        sim::ReportedResult result;
    } cases[] = {
        {"sequential 4 KiB blocks", Accepter::Rfc2217, MakeEntry(150000, 21), 4096, sim::BlockOrder::Sequential,
         sim::ReportedResult::Ok},
        {"a payload of 0xFF bytes", Accepter::Rfc2217, EntryOf0xFF(100000, 22), 1000, sim::BlockOrder::Random,
         sim::ReportedResult::Ok},
        {"64 KiB blocks in random order", Accepter::Rfc2217, MakeEntry(400000, 23, 5), 0xFFFF,
         sim::BlockOrder::Random, sim::ReportedResult::Ok},
        {"the receiver reports failure", Accepter::Rfc2217, MakeEntry(50000, 24), 4096, sim::BlockOrder::Sequential,
         sim::ReportedResult::Failure},
        {"socket:// to a raw accepter", Accepter::Raw, MakeEntry(150000, 25, 9), 4096, sim::BlockOrder::Random,
         sim::ReportedResult::Ok},
    };
    uint32_t seed = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroyed in reverse order, so the server goes before the terminal it has open. A fresh
        // pair per case keeps bytes of one upgrade out of the next.
        testsupport::PtyPair pair;
        Ser2net server({{pair.path(), c.accepter}});
        UsePorts({server.PortName(0)});
        StartList(0, ListOf({c.entry}));
        const bool ok = c.result == sim::ReportedResult::Ok;
        const sim::SimResult result =
            sim::ReceiverSim(pair.master(), Loader(c.entry->Image, c.blockSize, c.order, ++seed, c.result)).RunUpgrade();
        ExpectCleanUpgrade(0, result, ok);
        // The line must be idle before server and pair go out of scope and the next case gives it
        // a new port.
        Line(0).Disconnect();
        ASSERT_TRUE(WaitAllIdle());
    }
}

TEST_F(NetworkLines, SixteenNetworkLinesAtOnce)
{
    constexpr int32_t kLines = 16;
    std::vector<std::unique_ptr<testsupport::PtyPair>> pairs;
    std::vector<Ser2netLine> connections;
    for (int32_t line = 0; line < kLines; ++line) {
        pairs.push_back(std::make_unique<testsupport::PtyPair>());
        connections.push_back({pairs.back()->path(), line % 4 == 3 ? Accepter::Raw : Accepter::Rfc2217});
    }
    Ser2net server(connections);
    std::vector<std::string> names;
    for (int32_t line = 0; line < kLines; ++line)
        names.push_back(server.PortName(static_cast<std::size_t>(line)));
    UsePorts(names);

    std::vector<UpgradeBufPtr> entries;
    std::vector<std::future<sim::SimResult>> loaders;
    for (int32_t line = 0; line < kLines; ++line) {
        // A payload, Id and pattern of its own per line, so that a mix-up cannot pass.
        entries.push_back(MakeEntry(80000 + 4099 * static_cast<std::size_t>(line), 200 + line,
                                    static_cast<uint8_t>(line)));
        StartList(line, ListOf({entries.back()}));
        // Block sizes go 512, 1024, 2048, 4096, 8192 and round again, so neighbouring lines never
        // use the same one.
        const sim::SimOptions options = Loader(entries.back()->Image, 512u << (line % 5),
                                               line % 2 == 0 ? sim::BlockOrder::Random : sim::BlockOrder::Sequential,
                                               300u + static_cast<uint32_t>(line));
        const int fd = pairs[static_cast<std::size_t>(line)]->master();
        // launch::async gives each receiver a thread at once; a deferred one would start only at
        // get(), one after another. The futures wait for their receivers when destroyed, which
        // comes before pairs, declared earlier, is destroyed.
        loaders.push_back(std::async(std::launch::async, [fd, options] { return sim::ReceiverSim(fd, options).RunUpgrade(); }));
    }
    for (int32_t line = 0; line < kLines; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        ExpectCleanUpgrade(line, loaders[static_cast<std::size_t>(line)].get(), true);
    }
    for (const RecordedEvent& event : Log().Events()) {
        if (event.code == EventUpgradeOk) {
            EXPECT_EQ(event.value, 200 + event.line) << "line " << event.line << " reported another line's entry";
        }
    }
}

TEST_F(NetworkLines, ServerKilledMidTransferLeavesTheLineQuietAndTheLocalLineGoingOn)
{
    testsupport::PtyPair remote;
    testsupport::PtyPair local;
    Ser2net server({{remote.path(), Accepter::Rfc2217}});
    UsePorts({server.PortName(0), local.path()});
    const UpgradeBufPtr big = MakeEntry(2000000, 31);
    const UpgradeBufPtr small = MakeEntry(300000, 32, 4);
    StartList(0, ListOf({big}));
    StartList(1, ListOf({small}));

    sim::SimOptions doomed = Loader(big->Image, 4096, sim::BlockOrder::Random, 51);
    // With no retries and a 2 s timeout this receiver gives up soon after the kill; at the usual
    // 15 s the test would wait on it much longer.
    doomed.answerTimeout = 2s;
    doomed.blockRetries = 0;
    const int remoteFd = remote.master();
    auto remoteLoader = std::async(std::launch::async, [remoteFd, doomed] { return sim::ReceiverSim(remoteFd, doomed).RunUpgrade(); });
    const int localFd = local.master();
    const sim::SimOptions localOptions = Loader(small->Image, 1024, sim::BlockOrder::Random, 52);
    auto localLoader = std::async(std::launch::async, [localFd, localOptions] { return sim::ReceiverSim(localFd, localOptions).RunUpgrade(); });

    // Five blocks of 4096 bytes are 20480 of about 2000000, so the transfer is still near its
    // start when the server dies.
    ASSERT_TRUE(Log().WaitFor(0, EventBlockSent, 5));
    server.Kill();

    // The local line finishes its upgrade as if nothing happened.
    ExpectCleanUpgrade(1, localLoader.get(), true);
    // get() also waits for the receiver's run to end: it must not add to the CPU measured next,
    // nor read the terminal beside the new receiver later on.
    EXPECT_FALSE(remoteLoader.get().Correct());

    // The network line sits on its dead connection without eating the machine, and waits.
    const double share = CpuShareOver(kMeasuredFor);
    EXPECT_LT(share, kIdleCpuShare) << "the line spins on the dead connection";
    RecordProperty("cpu_share_after_kill", std::to_string(share));
    EXPECT_FALSE(Line(0).IsIdle()) << "the line gave up by itself";
    EXPECT_EQ(Log().Count(0, EventUpgradeOk) + Log().Count(0, EventUpgradeFailed), 0u);
    Line(0).Disconnect();
    ASSERT_TRUE(Log().WaitFor(0, EventDisconnected));
    ASSERT_TRUE(WaitIdle(Line(0)));

    // The server is back: the next start connects anew and the upgrade goes through.
    // What the dying receiver said meanwhile waits in the device; the new connection must
    // not take it for an answer.
    server.Restart();
    // Another Id, size and pattern than the broken upgrade, so blocks mixed up between the two
    // would show.
    const UpgradeBufPtr again = MakeEntry(120000, 33, 6);
    StartList(0, ListOf({again}));
    // No receiver runs yet to ask for blocks, so this count holds only those of the broken
    // upgrade.
    const std::size_t blocksBefore = Log().Count(0, EventBlockSent);
    const sim::SimResult result =
        sim::ReceiverSim(remote.master(), Loader(again->Image, 4096, sim::BlockOrder::Random, 53)).RunUpgrade();
    EXPECT_TRUE(result.Correct()) << result.failure;
    ASSERT_TRUE(Log().WaitFor(0, EventUpgradeOk));
    EXPECT_EQ(Log().Count(0, EventBlockSent) - blocksBefore, result.blocksRequested);
}
