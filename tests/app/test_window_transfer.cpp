// Whole upgrades through the window: the simulated receiver on the far end of a pty asks
// for the file the operator started, and the grid shows each step as the lines report it.
#include <gtest/gtest.h>

#include <algorithm>

#include <wx/grid.h>
#include <wx/statusbr.h>

#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
#include "harness/WindowFixture.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;

namespace {

using apptest::WindowFixture;

// What row `row` showed right after the window handled each of its line's events. Listens
// after the window (observers are called in the order they were added).
class RowRecorder : public Observer {
public:
    struct Shown {
        int32_t code;
        wxString status;
        long progress;  // -1: the cell was empty
    };

    RowRecorder(UpgradeF& window, int row) : window_(window), row_(row)
    {
        GetLineManager().LineInfo(row)->AddObserver(this);
    }
    ~RowRecorder() override { GetLineManager().LineInfo(row_)->RemoveObserver(this); }

    void OnText(int32_t, const std::string&) override {}
    void OnListChanged() override {}
    void OnEvent(int32_t, int32_t code, int32_t) override
    {
        long progress = -1;
        const wxString text = window_.Grid()->GetCellValue(row_, 1);
        if (!text.empty() && !text.ToLong(&progress))
            progress = -2;
        shown.push_back({code, window_.Grid()->GetCellValue(row_, 0), progress});
    }

    std::vector<Shown> Of(int32_t code) const
    {
        std::vector<Shown> found;
        std::copy_if(shown.begin(), shown.end(), std::back_inserter(found),
                     [code](const Shown& s) { return s.code == code; });
        return found;
    }

    std::vector<Shown> shown;

private:
    UpgradeF& window_;
    int row_;
};

sim::SimOptions Receiver()
{
    sim::SimOptions options;
    options.bootRetry = 500ms;  // a request that found the PC not yet ready is soon repeated
    options.bootAttempts = 60;
    options.answerTimeout = 3s;
    options.blockSize = 1024;
    return options;
}

class WindowTransfer : public WindowFixture {};

}  // namespace

TEST_F(WindowTransfer, ReceiverTakesTheWholeFileAndTheGridShowsEveryStep)
{
    OpenWindow(1);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 30000);
    RowRecorder row(Window(), 0);
    sim::SimOptions options = Receiver();
    options.expectedImage = file.image;
    StartReceiver(0, options);

    StartWith(file.path);
    const auto run = AwaitReceiver();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->allCorrect) << run->last.failure;
    EXPECT_TRUE(run->last.reportedOk);
    ASSERT_TRUE(PumpUntil([&] { return !row.Of(EventDisconnected).empty(); }));

    const auto established = row.Of(EventConnectionEstablished);
    ASSERT_EQ(established.size(), 1u);
    EXPECT_EQ(established[0].status, " connection establish ");

    // Progress rises through the transfer (8 % up to below 92 %), then the receiver's write.
    const auto blocks = row.Of(EventBlockSent);
    ASSERT_EQ(blocks.size(), run->last.blocksRequested);
    EXPECT_EQ(blocks.front().progress, 8);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LE(blocks[i - 1].progress, blocks[i].progress) << "block " << i;
    EXPECT_GE(blocks.back().progress, 80);
    EXPECT_LT(blocks.back().progress, 92);
    const auto writes = row.Of(EventWriteProgress);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().progress, 83);
    EXPECT_EQ(writes.back().progress, 100);

    const auto ok = row.Of(EventUpgradeOk);
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].status, " upgrade finished ");
    EXPECT_EQ(ok[0].progress, -1);
    ASSERT_EQ(Seam().messages.size(), 1u);
    EXPECT_EQ(Seam().messages[0].text, " upgrade finished ");
    EXPECT_EQ(Seam().messages[0].caption, "Upgrade Event");
    EXPECT_EQ(Window().FileList.Count(), 0u);
    EXPECT_EQ(StatusBarText(), " No File ");
    EXPECT_EQ(Status(0), " disconnect ");
    EXPECT_TRUE(PumpUntilAllIdle());
}

TEST_F(WindowTransfer, PackageEntriesGoToTheSameReceiverOneAfterTheOther)
{
    OpenWindow(1);
    RowRecorder row(Window(), 0);
    sim::SimOptions options = Receiver();
    options.powerCycles = 2;
    StartReceiver(0, options);

    StartWith(TEST_DATA_DIR "/two_entries_v3.pck");
    ASSERT_EQ(Window().FileList.Count(), 2u);
    const UpgradeBufPtr second = Window().FileList.Get(1);
    const auto run = AwaitReceiver();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->allCorrect) << run->last.failure;
    EXPECT_EQ(run->cycles, 2);
    // The second upgrade carried the second entry.
    EXPECT_EQ(run->last.payloadLength, second->Header.DataLength);
    ASSERT_TRUE(PumpUntil([&] { return !row.Of(EventDisconnected).empty(); }));

    EXPECT_EQ(row.Of(EventConnectionEstablished).size(), 2u);
    const auto ok = row.Of(EventUpgradeOk);
    ASSERT_EQ(ok.size(), 2u);
    EXPECT_NE(ok[0].status, " upgrade finished ");
    EXPECT_EQ(ok[1].status, " upgrade finished ");
    ASSERT_EQ(Seam().messages.size(), 1u);
    EXPECT_EQ(Seam().messages[0].caption, "Upgrade Event");
    EXPECT_EQ(StatusBarText(), " No File ");
}

TEST_F(WindowTransfer, ResetDuringATransferStopsItAndClearsTheGrid)
{
    OpenWindow(2);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 100000);
    sim::SimOptions options = Receiver();
    options.expectedImage = file.image;
    options.paceBaud = 115200;  // about nine seconds on the wire: time to press Reset
    options.answerTimeout = 1s;
    options.blockRetries = 1;
    StartReceiver(0, options);
    StartWith(file.path);
    ASSERT_TRUE(PumpUntil([&] { return !Progress(0).empty(); }));
    Window().SetLineProgress(1, 60);

    ClickButton(ID_RESET);
    EXPECT_EQ(Progress(0), "");
    EXPECT_EQ(Progress(1), "");
    EXPECT_EQ(Window().FileList.Count(), 0u);
    EXPECT_EQ(StatusBarText(), " No File ");
    EXPECT_FALSE(Line(0).IsListRunning());
    EXPECT_EQ(Used(0), "1");  // the ticks stay

    // Blocks reported before the line stopped may still show; the line's end clears them.
    ASSERT_TRUE(PumpUntil([&] { return Status(0) == " disconnect " && Line(0).IsIdle(); }));
    EXPECT_EQ(Progress(0), "");
    const auto run = AwaitReceiver();
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->last.reportedOk);
    EXPECT_LT(run->last.blocksVerified, run->last.blockCount);
    EXPECT_TRUE(Seam().messages.empty());

    // With the list already empty, Reset leaves the status bar alone.
    Window().StatusBar()->SetStatusText("kept", 0);
    ClickButton(ID_RESET);
    EXPECT_EQ(StatusBarText(), "kept");
}
