// A cable pulled in the middle of a transfer: the receiver's end of the pseudo-terminal
// closes while the PC is writing a block. The line must keep running without eating the CPU,
// still end on Stop or Disconnect, and upgrade again once a port is back under the same name.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "LineFixture.h"
#include "PortLink.h"
#include "ProcessUsage.h"
#include "TestImages.h"
#include "engine/EventCode.h"
#include "sim/ReceiverSim.h"

using namespace KelmorToolSet;
using namespace enginetest;
using namespace faulttest;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kHeaderFrameSize = 86;
constexpr uint16_t kLargestBlock = 0xFFFF;
// A line with nothing to read polls its port at about three reads a second; anything near a
// busy loop costs most of a core. A fifth of one is far above the first and far below the
// second, even with sanitizers and other builds sharing the machine.
constexpr double kIdleCpuShare = 0.2;
constexpr auto kMeasuredFor = 2500ms;

class PulledCable : public LineFixture {};

struct EndWay {
    const char* name;
    std::function<void(UpgradeLine&)> end;
};

// The share of one core the process used while it slept for `period`.
double CpuShareOver(std::chrono::milliseconds period)
{
    const double cpuBefore = ProcessCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(period);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    return (ProcessCpuSeconds() - cpuBefore) / elapsed.count();
}

sim::SimOptions CheckingLoader(const ByteBuffer& image)
{
    sim::SimOptions options;
    options.blockSize = 4096;
    options.order = sim::BlockOrder::Random;
    options.seed = 21;
    options.expectedImage = image;
    options.bootRetry = 3s;
    options.bootAttempts = 5;
    options.answerTimeout = 10s;
    return options;
}

}  // namespace

TEST_F(PulledCable, LineWaitsIdlyEndsOnRequestAndUpgradesOnThePortPluggedInAgain)
{
    const EndWay ways[] = {
        {"Stop", [](UpgradeLine& line) { line.Stop(); }},
        {"Disconnect", [](UpgradeLine& line) { line.Disconnect(); }},
    };
    for (const EndWay& way : ways) {
        SCOPED_TRACE(way.name);
        testsupport::PtyPair first;
        PortLink port(first.path());
        UsePorts({port.path()});
        const UpgradeBufPtr entry = MakeEntry(300000, 7);
        StartList(0, ListOf({entry}));

        // The transfer is under way: header and a first block arrived.
        ReceiverEnd receiver(first.master());
        receiver.RequestDownload();
        ASSERT_EQ(receiver.Receive(kHeaderFrameSize).size(), kHeaderFrameSize);
        const ByteBuffer block = PayloadOf(*entry).substr(0, 1000);
        ASSERT_EQ(receiver.FetchBlock(0, 1000), block + CrcBytes(block));
        // The largest block cannot fit into the line's buffers: the PC is still writing it
        // when the cable goes.
        receiver.RequestBlock(1000, kLargestBlock);
        ASSERT_FALSE(receiver.Receive(100).empty());
        first.CloseMaster();

        const double share = CpuShareOver(kMeasuredFor);
        EXPECT_LT(share, kIdleCpuShare) << "the line spins on the dead port";
        RecordProperty(std::string("cpu_share_after_pull_") + way.name, std::to_string(share));
        EXPECT_FALSE(Line(0).IsIdle()) << "the line gave up by itself";
        EXPECT_EQ(Log().Count(0, EventDisconnected), 0u);

        way.end(Line(0));
        ASSERT_TRUE(Log().WaitFor(0, EventDisconnected));
        ASSERT_TRUE(WaitAllIdle());

        // Plugged in again: a new device under the old name, and a new start on it.
        testsupport::PtyPair second;
        port.PointAt(second.path());
        const UpgradeBufPtr next = MakeEntry(50000, 8, 3);
        StartList(0, ListOf({next}));
        const sim::SimResult result = sim::ReceiverSim(second.master(), CheckingLoader(next->Image)).RunUpgrade();
        EXPECT_TRUE(result.Correct()) << result.failure;
        EXPECT_TRUE(result.reportedOk);
        ASSERT_TRUE(Log().WaitFor(0, EventUpgradeOk));

        Line(0).Disconnect();
        ASSERT_TRUE(WaitAllIdle());
    }
}
