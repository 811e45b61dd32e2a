// The engine against the simulated receiver: two lines upgraded at once by independent
// loaders that fetch the payload in their own random orders and check every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "LineFixture.h"
#include "TestImages.h"
#include "engine/EventCode.h"
#include "sim/ReceiverSim.h"

using namespace KelmorToolSet;
using namespace enginetest;
using namespace std::chrono_literals;

namespace {

class EngineWithSim : public LineFixture {};

sim::SimOptions LoaderOptions(uint32_t blockSize, uint32_t seed, const ByteBuffer& image)
{
    sim::SimOptions options;
    options.blockSize = blockSize;
    options.order = sim::BlockOrder::Random;
    options.seed = seed;
    options.expectedImage = image;
    options.bootRetry = 2s;
    options.bootAttempts = 3;
    options.answerTimeout = 3s;
    return options;
}

// The line's events without the receiver's text, which may come at any point.
std::vector<int32_t> CodesWithoutText(int32_t line)
{
    std::vector<int32_t> codes = EventLog::Instance().Codes(line);
    codes.erase(std::remove(codes.begin(), codes.end(), EventText), codes.end());
    return codes;
}

}  // namespace

TEST_F(EngineWithSim, TwoReceiversTakeTheSameEntryInTheirOwnOrder)
{
    UseLines(2);
    const UpgradeBufPtr entry = MakeEntry(150000, 9);
    const UpgradeList list = ListOf({entry});
    // StartList waits for EventReady, so both lines are ready before the first loader runs.
    for (int32_t line : {0, 1})
        StartList(line, list);

    // Different block sizes make the two loads unlike: 150000 bytes take 150 blocks of 1000, but
    // 37 of 4096, the last one short.
    const uint32_t blockSizes[] = {1000, 4096};
    std::vector<std::future<sim::SimResult>> loaders;
    for (int32_t line : {0, 1}) {
        const sim::SimOptions options = LoaderOptions(blockSizes[line], 11u + static_cast<uint32_t>(line), entry->Image);
        const int fd = Pair(line).master();
        // std::launch::async gives each loader its own thread; a deferred task would run only
        // inside get(), one after the other. fd and options are copied because they end with this
        // loop pass.
        loaders.push_back(std::async(std::launch::async, [fd, options] {
            return sim::ReceiverSim(fd, options).RunUpgrade();
        }));
    }

    for (int32_t line : {0, 1}) {
        SCOPED_TRACE(line);
        const sim::SimResult result = loaders[static_cast<std::size_t>(line)].get();
        EXPECT_TRUE(result.Correct()) << result.failure;
        EXPECT_TRUE(result.reportedOk);
        // The loader can finish before the line's thread has logged the success, so the codes are
        // read only after this event.
        ASSERT_TRUE(Log().WaitFor(line, EventUpgradeOk));

        const std::vector<int32_t> codes = CodesWithoutText(line);
        // Three opening codes and the closing one are the least a finished upgrade leaves; with
        // fewer, begin() + 3 below could run past the end.
        ASSERT_GE(codes.size(), 4u);
        EXPECT_EQ(std::vector<int32_t>(codes.begin(), codes.begin() + 3),
                  (std::vector<int32_t>{EventConnected, EventReady, EventConnectionEstablished}));
        EXPECT_EQ(codes.back(), EventUpgradeOk);
        // The loader counts its own requests, so a block reported twice or not at all shows as a
        // difference between the two sides.
        EXPECT_EQ(Log().Count(line, EventBlockSent), result.blocksRequested);
        EXPECT_EQ(Log().Count(line, EventInvalidFrame), 0u);
        EXPECT_EQ(Log().Count(line, EventInvalidStateTransition), 0u);
    }
}
