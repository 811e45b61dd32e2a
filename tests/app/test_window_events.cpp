// What the window makes of line events, and its commands: Start, Reset, close and the add
// sequence's failures. Events are fed to OnEvent directly where only the display matters;
// the lines are real, over pseudo-terminal pairs, wherever a line's state matters.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/app.h>

#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "harness/WindowFixture.h"
#include "upgradefile/Rs232Header.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;

namespace {

using apptest::WindowFixture;

class WindowEvents : public WindowFixture {
protected:
    // An entry in memory whose header claims `dataLength` payload bytes.
    static UpgradeList ListClaiming(uint32_t dataLength)
    {
        auto entry = std::make_shared<UpgradeBuf_ID>();
        entry->Header.DataLength = dataLength;
        UpgradeList list;
        list.Entries.push_back(entry);
        return list;
    }

    bool LineShows(int row, const wxString& status)
    {
        return PumpUntil([&] { return Status(row) == status; });
    }
};

const char* const kTwoEntryPackage = TEST_DATA_DIR "/two_entries_v3.pck";

}  // namespace

TEST_F(WindowEvents, EachEventWritesItsStatusAndProgress)
{
    const char* unchanged = "before";
    struct Case {
        int32_t code, value;
        const char* status;
        const char* progress;  // the row starts at "50"
    };
    const Case cases[] = {
        {EventDisconnected, 0, " disconnect ", ""},
        {EventConnected, 0, "Connected", "50"},
        {EventOpenFailed, 0, "Cannot Open COM", "50"},
        {EventReady, 0, " PC is ready, please restart the STB ", "50"},
        {EventUnreadyForRequest, 0, "UnreadyForRequest\r\n", "50"},
        {EventText, 0, unchanged, "50"},
        {EventConnectionEstablished, 0, " connection establish ", "50"},
        {EventWriteProgress, 0, unchanged, "83"},
        {EventWriteProgress, 50, unchanged, "91"},
        {EventWriteProgress, 100, unchanged, "100"},
        {EventBlockSent, 4096, unchanged, "50"},  // no list entry on the line: left as it is
        {EventInvalidFrame, 0, "InvalidFrame\r\n", "50"},
        {EventInvalidStateTransition, 0, "InvalidStateTransition\r\n", "50"},
        {EventUpgradeFailed, 0, "Upgrade failed", "50"},
        {EventUserCanceled, 0, "User canceled", ""},
        {EventIdle, 0, unchanged, "50"},  // no file: nothing starts
        {EventBaudRateApplied, 0, unchanged, "50"},
        {0, 0, unchanged, "50"},
        {16, 0, unchanged, "50"},
        {99, 7, unchanged, "50"},
    };
    OpenWindow(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " value " << c.value);
        for (int row : {0, 1}) {
            Window().SetLineStatus(row, unchanged);
            Window().SetLineProgress(row, 60);
        }
        Window().OnEvent(1, c.code, c.value);
        EXPECT_EQ(Status(1), c.status);
        EXPECT_EQ(Progress(1), c.progress);
        // Only the reporting line's row changes.
        EXPECT_EQ(Status(0), unchanged);
        EXPECT_EQ(Progress(0), "50");
    }
    EXPECT_TRUE(Seam().messages.empty());
    EXPECT_TRUE(Line(1).IsIdle());
}

TEST_F(WindowEvents, PostedEventsReachTheRowOfTheirLineOnly)
{
    OpenWindow(2);
    PostUpgradeEvent(2, EventConnected, 0);   // no such line
    PostUpgradeEvent(-1, EventConnected, 0);  // nor this
    PostUpgradeEvent(1, EventOpenFailed, 0);
    PostUpgradeEvent(1, EventConnected, 0);
    ASSERT_TRUE(LineShows(1, "Connected")) << "last status: " << Status(1);
    EXPECT_EQ(Status(0), " press start button to begin ");
}

TEST_F(WindowEvents, BlockProgressUsesTheLinesCurrentEntry)
{
    struct Case {
        const char* what;
        uint32_t dataLength;
        int32_t offset;
        const char* progress;  // the row starts at "50"
    };
    const Case cases[] = {
        {"first block", 1000, 0, "8"},
        {"half way", 1000, 500, "50"},
        {"offset at the end", 1000, 1000, "91"},
        {"entry claiming no data: left as it is", 0, 0, "50"},
        {"entry claiming no data, later block", 0, 4096, "50"},
    };
    OpenWindow(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A line thread must end before the line takes a new list.
        Line(0).Disconnect();
        ASSERT_TRUE(PumpUntilAllIdle());
        ASSERT_TRUE(Line(0).StartList(PostUpgradeEvent, ListClaiming(c.dataLength)));
        Window().SetLineProgress(0, 60);
        Window().OnEvent(0, EventBlockSent, c.offset);
        EXPECT_EQ(Progress(0), c.progress);
    }
}

TEST_F(WindowEvents, SuccessOfTheOnlyFileWindsUp)
{
    OpenWindow(2);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 2000);
    StartWith(file.path);
    ASSERT_EQ(StatusBarText(), file.path);
    ASSERT_TRUE(Line(0).IsListRunning());
    ASSERT_TRUE(LineShows(0, " PC is ready, please restart the STB "));
    for (int row : {0, 1})
        Window().SetLineProgress(row, 120);

    // The box is modal: nothing is cleared until the operator has closed it.
    std::vector<wxString> progressWhileShown;
    Seam().whileMessageShown = [&](const apptest::DialogLog::Message&) {
        progressWhileShown = {Progress(0), Progress(1), Status(0)};
    };
    Window().OnEvent(0, EventUpgradeOk, -1);

    ASSERT_EQ(Seam().messages.size(), 1u);
    EXPECT_EQ(Seam().messages[0].text, " upgrade finished ");
    EXPECT_EQ(Seam().messages[0].caption, "Upgrade Event");
    EXPECT_EQ(progressWhileShown, (std::vector<wxString>{"100", "100", " upgrade finished "}));
    EXPECT_EQ(Progress(0), "");
    EXPECT_EQ(Progress(1), "");
    EXPECT_EQ(Window().FileList.Count(), 0u);
    EXPECT_EQ(StatusBarText(), " No File ");
    EXPECT_FALSE(Line(0).IsListRunning());
    // The used line is disconnected and says so when its thread has ended.
    ASSERT_TRUE(LineShows(0, " disconnect "));
    EXPECT_TRUE(PumpUntilAllIdle());
}

TEST_F(WindowEvents, SuccessWithAFurtherEntryOffersItAndWindsUpNothing)
{
    OpenWindow(1);
    StartWith(kTwoEntryPackage);
    ASSERT_EQ(Window().FileList.Count(), 2u);
    ASSERT_TRUE(LineShows(0, " PC is ready, please restart the STB "));
    Window().SetLineStatus(0, "first entry sent");
    Window().SetLineProgress(0, 120);

    Window().OnEvent(0, EventUpgradeOk, 101);
    EXPECT_TRUE(Seam().messages.empty());
    EXPECT_EQ(Progress(0), "100");
    EXPECT_EQ(Window().FileList.Count(), 2u);
    EXPECT_EQ(StatusBarText(), kTwoEntryPackage);
    EXPECT_TRUE(Line(0).IsListRunning());
    EXPECT_EQ(Line(0).CurrentListEntry(), Window().FileList.Get(1));
    // The line's thread acts on the request NextInList left; whatever it reports, it is not
    // the end of the line (the real receiver's case is in test_window_transfer.cpp).
    ASSERT_TRUE(PumpUntil([&] { return Status(0) != "first entry sent"; }));
    EXPECT_NE(Status(0), " disconnect ");
    EXPECT_FALSE(Line(0).IsIdle());

    Window().OnEvent(0, EventUpgradeOk, 102);
    ASSERT_EQ(Seam().messages.size(), 1u);
    EXPECT_EQ(Seam().messages[0].caption, "Upgrade Event");
    EXPECT_EQ(Status(0), " upgrade finished ");
    EXPECT_EQ(Progress(0), "");
    // Remove(1) takes the second of two entries.
    ASSERT_EQ(Window().FileList.Count(), 1u);
    EXPECT_EQ(Window().FileList.Get(0)->Id, 101);
    EXPECT_EQ(StatusBarText(), " No File ");
    ASSERT_TRUE(LineShows(0, " disconnect "));
}

TEST_F(WindowEvents, SuccessOnALineWithoutAListStillClearsAndDisconnects)
{
    OpenWindow(2);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 100);
    ASSERT_EQ(Window().AddUpgradeFile(file.path), 0);
    ASSERT_TRUE(Line(0).Connect(PostUpgradeEvent));
    ASSERT_TRUE(LineShows(0, "Connected"));
    Window().SetLineProgress(0, 60);
    Window().SetLineProgress(1, 60);

    Window().OnEvent(1, EventUpgradeOk, 0);
    EXPECT_TRUE(Seam().messages.empty());
    EXPECT_EQ(Status(1), "");
    EXPECT_EQ(Progress(0), "");
    EXPECT_EQ(Progress(1), "");
    EXPECT_EQ(Window().FileList.Count(), 0u);
    EXPECT_EQ(StatusBarText(), " No File ");
    ASSERT_TRUE(LineShows(0, " disconnect "));
}

TEST_F(WindowEvents, IdleLineStartsTheFileListOnlyWhenThereIsOneAndItRunsNone)
{
    OpenWindow(2);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 100);

    // Nothing loaded: nothing starts.
    Window().OnEvent(1, EventIdle, 0);
    EXPECT_FALSE(Line(1).IsListRunning());
    EXPECT_TRUE(Line(1).IsIdle());

    // A file loaded: the reporting line starts it, ticked or not (row 1 is not).
    ASSERT_EQ(Window().AddUpgradeFile(file.path), 0);
    Window().OnEvent(1, EventIdle, 0);
    ASSERT_TRUE(Line(1).IsListRunning());
    const UpgradeBufPtr offered = Line(1).CurrentListEntry();
    EXPECT_EQ(offered, Window().FileList.Get(0));
    ASSERT_TRUE(LineShows(1, " PC is ready, please restart the STB "));

    // A line already working through a list keeps its entry.
    Window().FileList.Remove(0);
    ASSERT_EQ(Window().AddUpgradeFile(apptest::WriteUpgradeFile(Dir(), "other.rs232", 100, 1).path), 0);
    Window().OnEvent(1, EventIdle, 0);
    EXPECT_EQ(Line(1).CurrentListEntry(), offered);
    EXPECT_FALSE(Line(0).IsListRunning());
}

TEST_F(WindowEvents, StartAsksForAFileOnlyWhileNoUsedLineRunsAList)
{
    OpenWindow(1);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 100);

    Seam().fileAnswers.push_back(std::nullopt);  // the operator cancels
    ClickButton(ID_START);
    EXPECT_EQ(Seam().fileDialogs, 1);
    EXPECT_EQ(Seam().fileMessage, "Select a rs232 upgrade file");
    EXPECT_EQ(Seam().fileWildcard,
              "All Support files (*.rs232)|*.rs232|RS232 file (*.rs232)|*.rs232|All files (*.*)|*");
    EXPECT_EQ(Window().FileList.Count(), 0u);
    EXPECT_EQ(StatusBarText(), "No File");
    EXPECT_TRUE(Line(0).IsIdle());

    StartWith(file.path);
    EXPECT_EQ(Seam().fileDialogs, 2);
    ASSERT_TRUE(Line(0).IsListRunning());
    ASSERT_TRUE(LineShows(0, " PC is ready, please restart the STB "));

    StartWith(file.path);
    EXPECT_EQ(Seam().fileDialogs, 2) << "the file dialog was shown while a list runs";
    EXPECT_EQ(Window().FileList.Count(), 1u);
}

TEST_F(WindowEvents, FailedAddShowsWhyAndStartsNothing)
{
    struct Case {
        const char* what;
        std::string name, content;  // content empty: the file does not exist
        const char* caption;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", "missing.rs232", "", "Open Rs232 Error", "error: Cannot Open File"},
        {"not an upgrade file", "junk.rs232", std::string(200, 'x'), "Open Rs232 Error", "Invalid Rs232 File"},
        {"broken package", "broken.pck", "22 serialization::archive 3 0 0 0 0 2", "Load Package Error", nullptr},
    };
    OpenWindow(1);
    const apptest::UpgradeFile loaded = apptest::WriteUpgradeFile(Dir(), "loaded.rs232", 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seam().messages.clear();
        ASSERT_EQ(Window().AddUpgradeFile(loaded.path), 0);
        const std::string path = c.content.empty() ? Dir().Path(c.name) : Dir().Write(c.name, c.content);

        StartWith(path);
        ASSERT_EQ(Seam().messages.size(), 1u);
        EXPECT_EQ(Seam().messages[0].caption, c.caption);
        if (c.message)
            EXPECT_EQ(Seam().messages[0].text, c.message);
        else
            EXPECT_FALSE(Seam().messages[0].text.empty());
        // The loaded entry went before the attempt; the status bar keeps its text.
        EXPECT_EQ(Window().FileList.Count(), 0u);
        EXPECT_EQ(StatusBarText(), "No File");
        EXPECT_TRUE(Line(0).IsIdle());
        EXPECT_FALSE(Line(0).IsListRunning());
    }
}

TEST_F(WindowEvents, CloseWaitsUntilEveryLineHasEnded)
{
    OpenWindow(2);
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 100);
    StartWith(file.path);
    // A line that is not ticked but runs counts too.
    ASSERT_TRUE(Line(1).Connect(PostUpgradeEvent));
    ASSERT_TRUE(PumpUntil([&] { return Status(0) == " PC is ready, please restart the STB " && Status(1) == "Connected"; }));

    UpgradeF* window = &Window();
    window->Close(true);
    // Close returns only when both threads have ended; nothing was pumped meanwhile.
    EXPECT_TRUE(Line(0).IsIdle());
    EXPECT_TRUE(Line(1).IsIdle());
    EXPECT_FALSE(Line(0).HasThread());
    EXPECT_FALSE(Line(1).HasThread());
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(window));

    // The closed window no longer hears the lines; what they posted goes nowhere.
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(WindowAlive());
    Pump();
}

TEST_F(WindowEvents, ChosenLogoIsPackagedBeforeItIsAdded)
{
    OpenWindow(1);
    Window().AppDirectory = Dir().Path("program");
    std::filesystem::create_directories(Dir().Path("program"));
    std::filesystem::create_directories(Dir().Path("chosen"));
    Dir().Write("chosen/logo.bin", std::string(1000, '\x5A'));
    ChangeUsedCell(0, "");  // no used line: Start only loads

    StartWith(Dir().Path("chosen/logo.bin"));
    ASSERT_TRUE(Seam().messages.empty()) << Seam().messages[0].text;
    EXPECT_EQ(StatusBarText(), Dir().Path("chosen/logo.rs232"));
    ASSERT_EQ(Window().FileList.Count(), 1u);
    EXPECT_EQ(Window().FileList.Get(0)->Header.DataLength, 1000u);
    const UpgradeBufPtr packaged = Window().FileList.Get(0);

    // Packaging that fails says so in a box and leaves the list and the status bar alone.
    std::filesystem::remove(Dir().Path("chosen/logo.rs232"));
    std::filesystem::create_directories(Dir().Path("chosen/logo.rs232"));
    StartWith(Dir().Path("chosen/logo.bin"));
    ASSERT_EQ(Seam().messages.size(), 1u);
    EXPECT_EQ(Seam().messages[0].caption, "Message");
    EXPECT_FALSE(Seam().messages[0].text.empty());
    ASSERT_EQ(Window().FileList.Count(), 1u);
    EXPECT_EQ(Window().FileList.Get(0), packaged);
    EXPECT_EQ(StatusBarText(), Dir().Path("chosen/logo.rs232"));
}
