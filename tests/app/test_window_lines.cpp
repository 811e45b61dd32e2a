// What the window records of a line that nothing but time or the hardware ends: a port that
// goes away in the middle of a transfer on the Upgrade page is recorded `port-lost`, as
// upgradectl records it, and its line is released.
#include <gtest/gtest.h>

#include <future>

#include <wx/grid.h>

#include "engine/UpgradeLine.h"
#include "harness/WindowFixture.h"
#include "records/RecordStore.h"
#include "sim/ReceiverSim.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;

namespace {

// Each test writes a store of its own, named before the window opens it.
class WindowLines : public apptest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        UseStore(Dir().Path("records.sqlite"));
    }
    std::vector<Record> Rows() { return RecordStore(StorePath()).Query({}); }
};

}  // namespace

TEST_F(WindowLines, PortPulledMidTransferIsRecordedPortLostAndReleased)
{
    OpenWindow(1);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 200000);
    sim::SimOptions slow;
    slow.bootRetry = 300ms;
    slow.paceBaud = 115200;  // about 20 s for this image: still sending when the cable goes
    sim::ReceiverSim receiver(Pair(0).master(), slow);
    auto running = std::async(std::launch::async, [&receiver] { return receiver.Run(); });
    StartWith(file.path);
    ASSERT_TRUE(PumpUntil([&] { return !Progress(0).empty() && Progress(0) != "8"; }, 60s)) << Status(0).utf8_string();

    receiver.Stop();
    running.wait();
    Pair(0).CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return !Line(0).HasThread(); }, 60s)) << "the line still waits on a port that is gone";
    EXPECT_EQ(Status(0), " disconnect ");
    ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 1 && Rows()[0].result != "running"; }, 30s));
    EXPECT_EQ(Rows()[0].result, "port-lost");
    EXPECT_GT(Rows()[0].bytesSent, 0);
}
