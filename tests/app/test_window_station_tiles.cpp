// The Station page's tiles, on a real display over pty pairs with simulated receivers: one
// tile per port showing what its grid row shows as units end ok and failed, the grid back
// unchanged, and sixteen ports' tiles whole at 1366×768; the layout itself over a table of
// page sizes.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include <wx/grid.h>
#include <wx/checkbox.h>

#include "StationPage.h"
#include "StationTileLayout.h"
#include "StationTiles.h"
#include "harness/StationUnits.h"
#include "harness/WindowFixture.h"

using namespace std::chrono_literals;

using windowtest::RunUnits;

namespace {

class WindowStationTiles : public apptest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        UseStore(Dir().Path("records.sqlite"));
    }
    StationPage& Station() { return Window().Station(); }
    StationTiles& Tiles() { return *Station().Tiles(); }
    wxString Cell(int row, int col) { return Station().Grid()->GetCellValue(row, col); }

    // As the operator presses the toggle.
    void PressTiles(bool on)
    {
        wxCheckBox* toggle = Station().TilesToggle();
        toggle->SetValue(on);
        wxCommandEvent pressed(wxEVT_CHECKBOX, toggle->GetId());
        pressed.SetEventObject(toggle);
        pressed.SetInt(on ? 1 : 0);
        toggle->HandleWindowEvent(pressed);
        Pump();
    }

    // What the tile shows against what its grid row shows.
    void ExpectTileShowsRow(int row)
    {
        const StationTile& tile = Tiles().Tile(static_cast<std::size_t>(row));
        EXPECT_EQ(tile.state, Cell(row, kStationState)) << "row " << row;
        // Before a station runs the row counts nothing and says so with empty cells.
        const auto count = [&](int col) { return Cell(row, col).empty() ? wxString("0") : Cell(row, col); };
        EXPECT_EQ(wxString::Format("%u", tile.ok), count(kStationOk)) << "row " << row;
        EXPECT_EQ(wxString::Format("%u", tile.failed), count(kStationFailed)) << "row " << row;
        EXPECT_EQ(tile.unit, Cell(row, kStationUnit)) << "row " << row;
    }

    // Every tile lies whole inside the view, and the view inside the page.
    void ExpectEveryTileWhole()
    {
        const wxRect view(Tiles().GetClientSize());
        ASSERT_GT(view.width, 0);
        for (std::size_t index = 0; index < Tiles().Count(); ++index) {
            const wxRect tile = Tiles().TileRect(index);
            EXPECT_FALSE(tile.IsEmpty()) << index;
            EXPECT_TRUE(view.Contains(tile)) << "tile " << index << " is cut off: " << tile.x << "," << tile.y << " "
                                             << tile.width << "x" << tile.height << " in " << view.width << "x"
                                             << view.height;
        }
        EXPECT_TRUE(wxRect(Station().GetClientSize()).Contains(Tiles().GetRect()));
    }
};

}  // namespace

TEST(StationTileLayout, EveryTileLiesInsideTheAreaWithoutOverlapAndSixteenMakeFourByFour)
{
    struct Case {
        std::size_t count;
        wxSize area;
        int columns;  // 0: not checked
    };
    // The Station page's tile area in a 1366×768 window is about 1340×500 (the rows of
    // controls and the status bar take the rest); a 1920×1080 screen's, about 1890×800.
    const Case cases[] = {{16, {1340, 500}, 4}, {16, {1340, 430}, 4}, {16, {1890, 800}, 4}, {8, {1340, 500}, 0},
                          {4, {1340, 500}, 2},  {2, {1340, 500}, 2},  {1, {1340, 500}, 1}, {3, {400, 600}, 1},
                          {16, {300, 200}, 0}, {5, {1, 1}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " tiles in " << c.area.x << "x" << c.area.y);
        const std::vector<wxRect> rects = LayTiles(c.count, c.area);
        ASSERT_EQ(rects.size(), c.count);
        std::set<int> columns;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            EXPECT_GE(rects[i].width, 1);
            EXPECT_GE(rects[i].height, 1);
            if (c.area.x >= static_cast<int>(c.count) && c.area.y >= static_cast<int>(c.count)) {
                EXPECT_TRUE(wxRect(c.area).Contains(rects[i])) << "tile " << i << " is cut off";
            }
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(rects[i].Intersects(rects[j])) << "tiles " << j << " and " << i << " overlap";
            columns.insert(rects[i].x);
        }
        if (c.columns > 0) {
            EXPECT_EQ(static_cast<int>(columns.size()), c.columns);
        }
        // Large enough to be read from across the line wherever there is room for it.
        if (c.area.x >= 1340 && c.count <= 16) {
            EXPECT_GE(rects[0].height, 90);
        }
    }
    EXPECT_TRUE(LayTiles(0, {800, 600}).empty());
}

TEST(StationTileWords, HeadlineIsTheStateBeforeItsDetail)
{
    const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
        {"ready: switch the receiver on", {"ready", "switch the receiver on"}},
        {"failed: Flash write error; ready: switch the receiver on", {"failed", "Flash write error; ready: switch the receiver on"}},
        {"check the fixture: 3 failed in a row; sending", {"check the fixture", "3 failed in a row; sending"}},
        {"sending", {"sending", ""}},
        {"", {"", ""}}};
    for (const auto& [state, expected] : cases) {
        const auto [headline, rest] = StateHeadline(wxString::FromUTF8(state));
        EXPECT_EQ(headline, wxString::FromUTF8(expected.first)) << state;
        EXPECT_EQ(rest, wxString::FromUTF8(expected.second)) << state;
    }
}

TEST_F(WindowStationTiles, TilesShowEachRowAsUnitsEndAndTheGridComesBackTheSame)
{
    OpenWindowWithLabels({"slot 1", "slot 2", ""});
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 20000);
    Window().OpenStation(file.path);
    ASSERT_TRUE(Station().Running()) << Station().NoteText();
    ASSERT_FALSE(Station().TilesShown()) << "the grid comes first";

    PressTiles(true);
    ASSERT_TRUE(Station().TilesShown());
    EXPECT_FALSE(Station().Grid()->IsShown());
    ASSERT_EQ(Tiles().Count(), 3u);
    EXPECT_EQ(Tiles().Tile(0).name, "slot 1");
    EXPECT_EQ(Tiles().Tile(1).name, "slot 2");
    // Without a label, the port's name, as the grid names it (drawn cut at its start).
    EXPECT_EQ(Tiles().Tile(2).name, wxString::FromUTF8(Pair(2).path()));
    ASSERT_TRUE(PumpUntil([&] { return Tiles().Tile(0).state.StartsWith("ready"); })) << Tiles().Tile(0).state;
    for (int row = 0; row < 3; ++row) {
        ExpectTileShowsRow(row);
        EXPECT_EQ(Tiles().Tile(static_cast<std::size_t>(row)).colour, KelmorToolSet::LineColour::Waiting) << row;
    }

    auto good = std::async(std::launch::async, [&] { return RunUnits(Pair(0).master(), file.image, {false}); });
    auto bad = std::async(std::launch::async, [&] { return RunUnits(Pair(1).master(), file.image, {true}); });
    ASSERT_TRUE(PumpUntil([&] { return Tiles().Tile(0).ok == 1 && Tiles().Tile(1).failed == 1; }, 120s))
        << Tiles().Tile(0).state << " / " << Tiles().Tile(1).state;
    EXPECT_EQ(Tiles().Tile(0).colour, KelmorToolSet::LineColour::Ok) << Tiles().Tile(0).state;
    EXPECT_EQ(Tiles().Tile(1).colour, KelmorToolSet::LineColour::Failed) << Tiles().Tile(1).state;
    EXPECT_TRUE(Tiles().Tile(1).state.StartsWith("failed")) << Tiles().Tile(1).state;
    EXPECT_FALSE(Tiles().Tile(0).percent) << "no unit is under way";
    for (int row = 0; row < 3; ++row)
        ExpectTileShowsRow(row);
    ExpectEveryTileWhole();
    ASSERT_TRUE(PumpUntil([&] { return good.wait_for(0s) == std::future_status::ready &&
                                       bad.wait_for(0s) == std::future_status::ready; }, 120s));
    EXPECT_TRUE(good.get());
    EXPECT_TRUE(bad.get());

    // The grid went on while the tiles were shown: it has every unit that ended meanwhile.
    PressTiles(false);
    EXPECT_FALSE(Station().TilesShown());
    EXPECT_TRUE(Station().Grid()->IsShown());
    EXPECT_EQ(Cell(0, kStationOk), "1");
    EXPECT_EQ(Cell(1, kStationFailed), "1");
    EXPECT_TRUE(Cell(1, kStationLast).StartsWith("failed ")) << Cell(1, kStationLast);
    PressTiles(true);
    for (int row = 0; row < 3; ++row)
        ExpectTileShowsRow(row);

    // A unit under way: its tile tints and shows the percent the row's bar shows.
    sim::SimOptions options;
    options.expectedImage = file.image;
    options.bootRetry = 300ms;
    options.paceBaud = 57600;  // about four seconds on the wire
    StartReceiver(2, options);
    ASSERT_TRUE(PumpUntil([&] { return Tiles().Tile(2).percent.value_or(0) > 0; }, 60s)) << Tiles().Tile(2).state;
    EXPECT_EQ(Tiles().Tile(2).colour, KelmorToolSet::LineColour::UnderWay);
    EXPECT_EQ(wxString::Format("%u", *Tiles().Tile(2).percent), Cell(2, kStationProgress));
    ExpectTileShowsRow(2);
    ASSERT_TRUE(AwaitReceiver());
    ASSERT_TRUE(PumpUntil([&] { return Tiles().Tile(2).ok == 1; })) << Tiles().Tile(2).state;
    EXPECT_FALSE(Tiles().Tile(2).percent);
}

TEST_F(WindowStationTiles, SixteenPortsTilesAreWholeInA1366By768Window)
{
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(Dir(), "app.rs232", 2000);
    OpenStationWindow(file.path, std::vector<std::string>(16));
    ASSERT_TRUE(Station().Running()) << Station().NoteText();
    Window().SetSize(1366, 768);
    PressTiles(true);
    ASSERT_TRUE(PumpUntil([&] { return Window().GetSize() == wxSize(1366, 768) && Tiles().GetSize().y > 300; }))
        << Window().GetSize().x << "x" << Window().GetSize().y << ", tiles " << Tiles().GetSize().y;
    ASSERT_EQ(Tiles().Count(), 16u);
    ExpectEveryTileWhole();
    std::set<int> columns;
    for (std::size_t index = 0; index < Tiles().Count(); ++index)
        columns.insert(Tiles().TileRect(index).x);
    EXPECT_EQ(columns.size(), 4u);
    EXPECT_TRUE(Station().TilesToggle()->IsShownOnScreen());

    // On a line display the tiles and the totals grow with the window.
    const int tileHeight = Tiles().TileRect(0).height;
    const double totalsSize = Station().TotalsFont().GetFractionalPointSize();
    Window().SetSize(1920, 1080);
    ASSERT_TRUE(PumpUntil([&] { return Tiles().TileRect(0).height > tileHeight; }))
        << Window().GetSize().x << "x" << Window().GetSize().y << ", tile " << Tiles().TileRect(0).height;
    EXPECT_GT(Station().TotalsFont().GetFractionalPointSize(), totalsSize);
    ExpectEveryTileWhole();
}

TEST_F(WindowStationTiles, LockedToAJobTheToggleIsThereAndTheTilesSayNothingIsArmed)
{
    apptest::WriteUpgradeFile(Dir(), "app.rs232", 2000);
    // A hash the file does not have: the job's window opens, and arms nothing.
    std::string job = "name = \"Line 3\"\nfile = \"app.rs232\"\nsha256 = \"" + std::string(64, '0') +
                      "\"\nrecords = \"job.sqlite\"\n";
    const std::vector<std::string> ports = MakePorts(2);
    for (std::size_t i = 0; i < ports.size(); ++i)
        job += "[[port]]\nlabel = \"slot " + std::to_string(i + 1) + "\"\nport = \"" + ports[i] + "\"\n";
    OpenJobWindow(Dir().Write("line3.toml", job));
    ASSERT_NE(Station().Job(), nullptr);
    ASSERT_FALSE(Station().Running());
    EXPECT_TRUE(Station().TilesToggle()->IsShownOnScreen());

    PressTiles(true);
    ASSERT_TRUE(Station().TilesShown());
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Tiles().Tile(static_cast<std::size_t>(row)).name, wxString::Format("slot %d", row + 1));
        EXPECT_EQ(Tiles().Tile(static_cast<std::size_t>(row)).state, "not armed");
        ExpectTileShowsRow(row);
    }
}
