// A receiver gone mad: garbage and invalid frames at full speed for several seconds. The line
// must survive it without answering any of it and without its memory growing, and still
// upgrade the receiver that asks properly afterwards.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "Garbage.h"
#include "LineFixture.h"
#include "ProcessUsage.h"
#include "TestImages.h"
#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "sim/ReceiverSim.h"

using namespace KelmorToolSet;
using namespace enginetest;
using namespace faulttest;
using namespace std::chrono_literals;

namespace {

constexpr auto kFloodFor = 4s;
// What the line may hold on to after the flood: a line of text and a frame, with room to
// spare; anything that keeps what it read grows by megabytes in a flood.
constexpr std::size_t kHeapGrowthLimit = 2u << 20;
constexpr int32_t kHighestEventCode = 17;

// Counts each line's events without keeping them, so that only the engine's own memory is
// measured. Record takes the received text on EventText as a front end does; CountOnly leaves
// it in the line, as when no front end listens.
class EventCounts {
public:
    static void Record(int32_t line, int32_t code, int32_t value);
    static void CountOnly(int32_t line, int32_t code, int32_t value);
    static std::size_t Count(int32_t code) { return counts_[static_cast<std::size_t>(code)].load(); }
    static void Clear()
    {
        for (auto& count : counts_)
            count = 0;
    }
    static bool WaitFor(int32_t code, std::size_t count);

private:
    static std::array<std::atomic<std::size_t>, kHighestEventCode + 1> counts_;
};

std::array<std::atomic<std::size_t>, kHighestEventCode + 1> EventCounts::counts_{};

void EventCounts::Record(int32_t line, int32_t code, int32_t value)
{
    if (code == EventText)
        GetLineManager().Line(line)->TakeText();
    CountOnly(line, code, value);
}

void EventCounts::CountOnly(int32_t, int32_t code, int32_t)
{
    if (code >= 0 && code <= kHighestEventCode)
        ++counts_[static_cast<std::size_t>(code)];
}

bool EventCounts::WaitFor(int32_t code, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (Count(code) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Writes garbage to the receiver's end as fast as the line takes it, until `duration` is up.
// Returns the number of bytes that went.
std::size_t PourGarbage(int fd, std::chrono::steady_clock::duration duration, bool withLineFeeds)
{
    Garbage garbage(1234);
    std::size_t sent = 0;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        const ByteBuffer chunk = garbage.Next(withLineFeeds);
        std::size_t done = 0;
        while (done < chunk.size() && std::chrono::steady_clock::now() < end) {
            pollfd watch{fd, POLLOUT, 0};
            if (poll(&watch, 1, 100) <= 0)
                continue;
            const ssize_t written = write(fd, chunk.data() + done, chunk.size() - done);
            if (written > 0)
                done += static_cast<std::size_t>(written);
            else if (written < 0 && errno != EAGAIN && errno != EINTR)
                return sent + done;
        }
        sent += done;
    }
    return sent;
}

// Bytes the PC wrote to the receiver's end that nobody has read.
std::size_t Unanswered(int fd)
{
    std::size_t total = 0;
    char buffer[4096];
    pollfd watch{fd, POLLIN, 0};
    while (poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

sim::SimOptions CheckingLoader(const ByteBuffer& image)
{
    sim::SimOptions options;
    options.blockSize = 2048;
    options.order = sim::BlockOrder::Random;
    options.seed = 5;
    options.expectedImage = image;
    // The first requests may vanish into the rest of a frame cut short by the flood's end.
    options.bootRetry = 2s;
    options.bootAttempts = 8;
    options.answerTimeout = 10s;
    return options;
}

class Flood : public LineFixture {
protected:
    void SetUp() override { EventCounts::Clear(); }
};

}  // namespace

TEST_F(Flood, GarbageAtFullSpeedIsSurvivedUnansweredAndTheLineStillUpgrades)
{
    UseLines(1);
    const UpgradeBufPtr entry = MakeEntry(60000, 4);
    ASSERT_TRUE(Line(0).StartList(&EventCounts::Record, ListOf({entry})));
    ASSERT_TRUE(EventCounts::WaitFor(EventReady, 1));

    const std::size_t heapBefore = HeapBytesInUse();
    const std::size_t sent = PourGarbage(Pair(0).master(), kFloodFor, true);
    const std::size_t heapAfter = HeapBytesInUse();
    RecordProperty("flood_bytes", std::to_string(sent));
    RecordProperty("invalid_frames", std::to_string(EventCounts::Count(EventInvalidFrame)));
    EXPECT_LT(heapAfter, heapBefore + kHeapGrowthLimit) << sent << " bytes of garbage";
    EXPECT_GT(EventCounts::Count(EventInvalidFrame), 0u);
    EXPECT_EQ(EventCounts::Count(EventConnectionEstablished), 0u);
    EXPECT_EQ(EventCounts::Count(EventBlockSent), 0u);
    EXPECT_EQ(EventCounts::Count(EventUpgradeOk) + EventCounts::Count(EventUpgradeFailed), 0u);
    EXPECT_EQ(Unanswered(Pair(0).master()), 0u) << "the PC answered garbage";
    EXPECT_FALSE(Line(0).IsIdle());

    const sim::SimResult result = sim::ReceiverSim(Pair(0).master(), CheckingLoader(entry->Image)).RunUpgrade();
    EXPECT_TRUE(result.Correct()) << result.failure;
    EXPECT_TRUE(result.reportedOk);
    EXPECT_TRUE(EventCounts::WaitFor(EventUpgradeOk, 1));
}

// Nobody takes the received text (no front end listens, or one that only takes it on
// EventText while the receiver never ends a line and never pauses): the line keeps every
// byte. Enable once the line bounds the text it holds (see the reliability notes: raise
// EventText at a fill mark, and keep only the newest bytes beyond a limit).
TEST_F(Flood, TextNobodyTakesIsNotHeldWithoutBound)
{
    constexpr std::size_t kTextBound = 64u << 10;
    UseLines(1);
    ASSERT_TRUE(Line(0).StartList(&EventCounts::CountOnly, ListOf({MakeEntry(1000, 4)})));
    ASSERT_TRUE(EventCounts::WaitFor(EventReady, 1));
    const std::size_t sent = PourGarbage(Pair(0).master(), kFloodFor, false);
    const std::size_t held = Line(0).TakeText().size();
    RecordProperty("flood_bytes", std::to_string(sent));
    RecordProperty("text_held", std::to_string(held));
    EXPECT_LE(held, kTextBound) << sent << " bytes sent";
}
