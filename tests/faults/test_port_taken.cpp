// A port that another program holds open and locked: the line reports "Cannot Open COM"
// (EventOpenFailed) and ends, without touching what the other program has waiting in the port
// or its line settings, and without disturbing the lines next to it.
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

#include "LineFixture.h"
#include "PortHolder.h"
#include "TestImages.h"
#include "engine/EventCode.h"
#include "sim/ReceiverSim.h"

using namespace KelmorToolSet;
using namespace enginetest;
using namespace faulttest;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kTakenLine = 1;

class PortTaken : public LineFixture {};

sim::SimOptions CheckingLoader(const ByteBuffer& image, uint32_t seed)
{
    sim::SimOptions options;
    options.blockSize = 1024;
    options.order = sim::BlockOrder::Random;
    options.seed = seed;
    options.expectedImage = image;
    options.bootRetry = 3s;
    options.bootAttempts = 5;
    options.answerTimeout = 10s;
    return options;
}

bool WaitUntilIdle(UpgradeLine& line)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!line.IsIdle() || line.HasThread()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace

TEST_F(PortTaken, LockedPortFailsToOpenAndDisturbsNeitherItsHolderNorOtherLines)
{
    UseLines(3);
    // Taken before any line starts, so the holder shares nothing with the engine.
    PortHolder holder(Pair(kTakenLine).path());
    Receiver(kTakenLine).Send("for the holder");

    const UpgradeBufPtr entry = MakeEntry(80000, 1);
    const UpgradeList list = ListOf({entry});
    std::vector<std::future<sim::SimResult>> loaders;
    for (int32_t line : {0, 2}) {
        StartList(line, list);
        const int fd = Pair(line).master();
        const sim::SimOptions options = CheckingLoader(entry->Image, 40u + static_cast<uint32_t>(line));
        loaders.push_back(std::async(std::launch::async, [fd, options] { return sim::ReceiverSim(fd, options).RunUpgrade(); }));
    }

    EXPECT_TRUE(Line(kTakenLine).StartList(&EventLog::Record, list));
    ASSERT_TRUE(Log().WaitFor(kTakenLine, EventOpenFailed));
    ASSERT_TRUE(WaitUntilIdle(Line(kTakenLine)));
    EXPECT_EQ(Log().Codes(kTakenLine), (std::vector<int32_t>{EventOpenFailed}));
    EXPECT_EQ(Line(kTakenLine).OpenError(), EWOULDBLOCK);
    EXPECT_EQ(holder.ReadWaiting(), "for the holder");
    EXPECT_TRUE(holder.SettingsUntouched());

    for (int32_t line : {0, 2}) {
        SCOPED_TRACE(line);
        const sim::SimResult result = loaders[line == 0 ? 0 : 1].get();
        EXPECT_TRUE(result.Correct()) << result.failure;
        EXPECT_TRUE(result.reportedOk);
        EXPECT_TRUE(Log().WaitFor(line, EventUpgradeOk));
    }

    // Once the other program lets go, the port opens.
    holder.Release();
    Connect(kTakenLine);
}
