// What the Station page shows, on a real display over pty pairs with simulated receivers: the
// window opened for a station is larger and resizable (the operator's window stays as it
// is), its grid fills it at any size, long port names are cut so that rows can be told
// apart, a failed unit's row is red with the receiver's reason until the next unit, Stop
// leaves no stale row or notice behind, and refusals name the file and say why in full.
#include <gtest/gtest.h>

#include <future>

#include <wx/gdicmn.h>
#include <wx/grid.h>
#include <wx/statusbr.h>

#include "StationPage.h"
#include "LineColours.h"
#include "harness/StationUnits.h"
#include "harness/WindowFixture.h"

using namespace std::chrono_literals;

using windowtest::RunUnits;

namespace {

// As the by-path names of two adapters on one hub: the same but for a digit near the end.
const char kFirstLink[] = "pci-0000:00:14.0-usb-0:2.1:1.0-port0";
const char kSecondLink[] = "pci-0000:00:14.0-usb-0:2.2:1.0-port0";

class WindowStationView : public apptest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        UseStore(Dir().Path("records.sqlite"));
    }
    StationPage& Station() { return Window().Station(); }
    wxGrid& Grid() { return *Station().Grid(); }
    wxString Cell(int row, int col) { return Grid().GetCellValue(row, col); }
    // How far the columns miss the grid's visible width (0: they fill it exactly).
    int ColumnsShortOfTheGrid()
    {
        int sum = 0;
        for (int col = 0; col < kStationColumns; ++col)
            sum += Grid().GetColSize(col);
        return Grid().GetGridWindow()->GetClientSize().x - sum;
    }
};

}  // namespace

TEST_F(WindowStationView, OperatorsWindowKeepsItsSizeAndStyleAndItsStatusBarReadsCutTextsWhole)
{
    OpenWindow(1);
    EXPECT_EQ(Window().GetSize(), wxSize(570, 470));
    EXPECT_FALSE(Window().HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(Window().HasFlag(wxMAXIMIZE_BOX));

    wxStatusBar& bar = *Window().StatusBar();
    EXPECT_EQ(bar.GetToolTipText(), "path of the file added.");
    wxString reason = "Not recording upgrades: ";
    while (bar.GetTextExtent(reason).x < 3 * bar.GetSize().x)
        reason += "the records store cannot be written ";
    bar.SetStatusText(reason, 0);
    EXPECT_EQ(bar.GetToolTipText(), reason);
    bar.SetStatusText(" No File ", 0);
    EXPECT_EQ(bar.GetToolTipText(), "path of the file added.");
}

TEST_F(WindowStationView, StationWindowGrowsItsGridAndTellsLongPortNamesApart)
{
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 4000);
    OpenStationWindow(file.path, {kFirstLink, kSecondLink});
    ASSERT_TRUE(Station().Running()) << Station().NoteText();
    EXPECT_TRUE(Window().HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(Window().HasFlag(wxMAXIMIZE_BOX));
    const wxSize size = Window().GetSize();
    const wxRect display = wxGetClientDisplayRect();
    EXPECT_TRUE(size.x > 570 || size.x == display.width) << size.x;
    EXPECT_TRUE(size.y > 470 || size.y == display.height) << size.y;
    EXPECT_LE(size.x, std::max(display.width, 570));
    EXPECT_LE(size.y, std::max(display.height, 470));
    EXPECT_EQ(StatusBarText(), wxString::FromUTF8(file.path)) << "the status bar names the file the station serves";

    // The rows are told apart by what they show, and each port is named whole in its tip.
    const wxString firstName = wxString::FromUTF8(Dir().Path(kFirstLink));
    const wxString secondName = wxString::FromUTF8(Dir().Path(kSecondLink));
    ASSERT_TRUE(PumpUntil([&] { return Cell(0, kStationPort) != firstName; })) << "a long name was shown uncut";
    EXPECT_NE(Cell(0, kStationPort), Cell(1, kStationPort));
    // Each keeps its end from the character that differs.
    EXPECT_TRUE(Cell(0, kStationPort).EndsWith("1:1.0-port0")) << Cell(0, kStationPort);
    EXPECT_TRUE(Cell(1, kStationPort).EndsWith("2:1.0-port0")) << Cell(1, kStationPort);
    EXPECT_TRUE(Cell(0, kStationPort).StartsWith(firstName.Left(5))) << Cell(0, kStationPort);
    EXPECT_TRUE(Cell(0, kStationPort).Contains(wxString::FromUTF8("…"))) << Cell(0, kStationPort);
    EXPECT_EQ(Station().CellTip(0, kStationPort), firstName);
    EXPECT_EQ(Station().CellTip(1, kStationPort), secondName);

    // The columns fill the grid, before and after the window grows; the State column takes
    // the room.
    ASSERT_TRUE(PumpUntil([&] { return ColumnsShortOfTheGrid() >= 0 && ColumnsShortOfTheGrid() <= 4; }))
        << ColumnsShortOfTheGrid();
    const int gridWidth = Grid().GetGridWindow()->GetClientSize().x;
    const int stateWidth = Grid().GetColSize(kStationState);
    Window().SetSize(size + wxSize(300, 100));
    ASSERT_TRUE(PumpUntil([&] { return Grid().GetGridWindow()->GetClientSize().x >= gridWidth + 250; }))
        << "the grid did not grow with the window: " << Grid().GetGridWindow()->GetClientSize().x;
    ASSERT_TRUE(PumpUntil([&] { return ColumnsShortOfTheGrid() >= 0 && ColumnsShortOfTheGrid() <= 4; }))
        << ColumnsShortOfTheGrid();
    EXPECT_GE(Grid().GetColSize(kStationState), stateWidth + 150);
}

TEST_F(WindowStationView, FailedUnitIsRedWithItsReasonUntilTheNextUnitAndStopClearsEveryRow)
{
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 60000);
    OpenStationWindow(file.path, {"", ""});
    ASSERT_TRUE(Station().Running()) << Station().NoteText();
    const LineColours failed = RowColoursOf(KelmorToolSet::LineColour::Failed);
    const LineColours ok = RowColoursOf(KelmorToolSet::LineColour::Ok);

    auto units = std::async(std::launch::async, [&] { return RunUnits(Pair(0).master(), file.image, {true, false}); });
    ASSERT_TRUE(PumpUntil([&] { return Cell(0, kStationState).Contains("Flash write error"); }, 120s))
        << Cell(0, kStationState);
    EXPECT_TRUE(Cell(0, kStationState).StartsWith("failed: Flash write error")) << Cell(0, kStationState);
    EXPECT_EQ(Grid().GetCellBackgroundColour(0, kStationState), failed.background);
    EXPECT_EQ(Grid().GetCellTextColour(0, kStationLast), failed.text);
    EXPECT_TRUE(Cell(0, kStationLast).StartsWith("failed ")) << Cell(0, kStationLast);
    EXPECT_NE(Grid().GetCellBackgroundColour(1, kStationState), failed.background);
    // The reason stands through the quiet gap, until the next unit begins.
    ASSERT_TRUE(PumpUntil([&] { return !Cell(0, kStationState).Contains("Flash write error"); }, 120s));
    EXPECT_NE(Grid().GetCellBackgroundColour(0, kStationState), failed.background) << Cell(0, kStationState);
    ASSERT_TRUE(PumpUntil([&] { return units.wait_for(0s) == std::future_status::ready; }, 120s));
    EXPECT_TRUE(units.get());
    ASSERT_TRUE(PumpUntil([&] { return Cell(0, kStationOk) == "1"; })) << Station().TotalsText();
    EXPECT_EQ(Grid().GetCellBackgroundColour(0, kStationState), ok.background) << Cell(0, kStationState);

    // A unit under way on the second port, and a word from the Upgrade page, when Stop comes.
    sim::SimOptions options;
    options.expectedImage = file.image;
    options.bootRetry = 300ms;
    options.paceBaud = 115200;  // about five seconds on the wire
    StartReceiver(1, options);
    ASSERT_TRUE(PumpUntil([&] { return !Cell(1, kStationProgress).empty() && !Cell(1, kStationRate).empty(); }, 60s))
        << Cell(1, kStationState);
    ClickButton(ID_START);
    ASSERT_TRUE(StatusBarText().Contains("station")) << StatusBarText();

    ClickButton(ID_STATION_STOP);
    ASSERT_TRUE(PumpUntil([&] { return !Station().HoldsLines(); }));
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Cell(row, kStationState), "stopped") << row;
        EXPECT_EQ(Cell(row, kStationProgress), "") << row;
        EXPECT_EQ(Cell(row, kStationRate), "") << row;
        EXPECT_NE(Grid().GetCellBackgroundColour(row, kStationState), failed.background) << row;
    }
    EXPECT_EQ(Cell(0, kStationOk), "1") << "the counts stay";
    EXPECT_EQ(Station().NoteText(), "Station stopped: every port released.");
    EXPECT_EQ(StatusBarText(), "No File") << "the station's words stayed in the status bar";
}

TEST_F(WindowStationView, RefusalsNameTheFileAndSayWhyInFull)
{
    // A folder that cannot be made, whoever runs the test: a plain file stands in its way.
    Dir().Write("blocker", "");
    UseStore(Dir().Path("blocker/records.sqlite"));
    const std::string notes = Dir().Write("notes.rs232", "remember to check the fixtures\n");
    OpenStationWindow(notes, {""});
    ASSERT_EQ(Seam().messages.size(), 1u);
    const wxString named = wxString::FromUTF8(notes + ": ");
    EXPECT_TRUE(Seam().messages[0].text.StartsWith(named)) << Seam().messages[0].text;
    EXPECT_GT(Seam().messages[0].text.length(), named.length() + 3) << "no reason given";
    EXPECT_EQ(Seam().messages[0].caption, "Open Rs232 Error");

    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 2000);
    ASSERT_TRUE(Station().LoadFile(file.path));
    EXPECT_FALSE(Station().StartStation());
    ASSERT_EQ(Seam().messages.size(), 2u);
    EXPECT_TRUE(Seam().messages[1].text.StartsWith("Not started: a production line must not run unrecorded"))
        << Seam().messages[1].text;
    EXPECT_TRUE(Seam().messages[1].text.Contains("blocker")) << "the reason is cut: " << Seam().messages[1].text;
    EXPECT_EQ(Seam().messages[1].text, Station().NoteText());
}
