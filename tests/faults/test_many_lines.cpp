// Sixteen lines upgrading at once against simulated receivers that check every block they
// get: some receivers report a failed flash write, one cable is pulled mid-transfer. Every
// other line must finish correctly, and no line's trouble may reach another.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

#include "LineFixture.h"
#include "TestImages.h"
#include "engine/EventCode.h"
#include "sim/ReceiverSim.h"

using namespace KelmorToolSet;
using namespace enginetest;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kLines = 16;
constexpr int32_t kPulledLine = 5;
const std::set<int32_t> kFailingLines{2, 9, 13};
constexpr std::size_t kHeaderFrameSize = 86;

class ManyLines : public LineFixture {};

sim::SimOptions LoaderFor(int32_t line, const ByteBuffer& image)
{
    sim::SimOptions options;
    // Block sizes from 512 bytes to 8 KiB, orders of their own.
    options.blockSize = 512u << (line % 5);
    options.order = line % 2 == 0 ? sim::BlockOrder::Random : sim::BlockOrder::Sequential;
    options.seed = 100u + static_cast<uint32_t>(line);
    options.expectedImage = image;
    options.result = kFailingLines.count(line) != 0 ? sim::ReportedResult::Failure : sim::ReportedResult::Ok;
    // Thirty-two busy threads may share two cores: wait generously for every answer.
    options.bootRetry = 5s;
    options.bootAttempts = 4;
    options.answerTimeout = 15s;
    return options;
}

// The pulled receiver: the transfer starts, then its end closes while a block is on its way.
void PullMidTransfer(ReceiverEnd& receiver, testsupport::PtyPair& pair)
{
    receiver.RequestDownload();
    receiver.Receive(kHeaderFrameSize);
    receiver.FetchBlock(0, 1024);
    receiver.RequestBlock(1024, 0xFFFF);
    receiver.Receive(64);
    pair.CloseMaster();
}

}  // namespace

TEST_F(ManyLines, SixteenAtOnceFinishDespiteFailingAndPulledNeighbours)
{
    UseLines(kLines);
    std::vector<UpgradeBufPtr> entries;
    for (int32_t line = 0; line < kLines; ++line) {
        // A payload, Id and pattern of its own per line, so that a mix-up cannot pass.
        entries.push_back(MakeEntry(150000 + 4099 * static_cast<std::size_t>(line), 100 + line,
                                    static_cast<uint8_t>(line)));
        StartList(line, ListOf({entries.back()}));
    }

    std::vector<std::future<sim::SimResult>> loaders(kLines);
    std::future<void> pulled;
    for (int32_t line = 0; line < kLines; ++line) {
        if (line == kPulledLine) {
            pulled = std::async(std::launch::async, PullMidTransfer, std::ref(Receiver(line)), std::ref(Pair(line)));
            continue;
        }
        const sim::SimOptions options = LoaderFor(line, entries[static_cast<std::size_t>(line)]->Image);
        const int fd = Pair(line).master();
        loaders[static_cast<std::size_t>(line)] =
            std::async(std::launch::async, [fd, options] { return sim::ReceiverSim(fd, options).RunUpgrade(); });
    }
    pulled.get();

    for (int32_t line = 0; line < kLines; ++line) {
        if (line == kPulledLine)
            continue;
        SCOPED_TRACE("line " + std::to_string(line));
        const sim::SimResult result = loaders[static_cast<std::size_t>(line)].get();
        // Every block the receiver took matched the line's own file, header included.
        EXPECT_TRUE(result.Correct()) << result.failure;
        EXPECT_EQ(result.blocksVerified, result.blockCount);
        EXPECT_EQ(result.badAnswers, 0u);
        const bool failing = kFailingLines.count(line) != 0;
        EXPECT_EQ(result.reportedOk, !failing);
        ASSERT_TRUE(Log().WaitFor(line, failing ? EventUpgradeFailed : EventUpgradeOk));
        EXPECT_EQ(Log().Count(line, EventBlockSent), result.blocksRequested);
        EXPECT_EQ(Log().Count(line, EventInvalidFrame), 0u);
        EXPECT_EQ(Log().Count(line, EventInvalidStateTransition), 0u);
    }
    for (const RecordedEvent& event : Log().Events()) {
        if (event.code == EventUpgradeOk) {
            EXPECT_EQ(event.value, 100 + event.line) << "line " << event.line << " reported another line's entry";
        }
    }

    // The pulled line has no result and is still waiting on its dead port; tear-down must end it.
    EXPECT_EQ(Log().Count(kPulledLine, EventUpgradeOk) + Log().Count(kPulledLine, EventUpgradeFailed), 0u);
    EXPECT_FALSE(Line(kPulledLine).IsIdle());
}
