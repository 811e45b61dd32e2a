// One view of a line: the same station states, reached by operator flows on lines in memory,
// drawn by every front end (the terminal's row, the window's Station grid and its tiles) must
// read the same words in the same colour, and never a contradiction (a failed unit "done", a
// held port "failed", a stale unit id beside "ready").
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "LineColours.h"
#include "StationGrid.h"
#include "StationTiles.h"
#include "StationView.h"
#include "station/LineView.h"
#include "support/lines/StationFlow.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;
using testsupport::StationFlow;

namespace {

bool ToolkitStarted()
{
    static const bool started = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        static int argc = 1;
        static char name[] = "test_line_renderers";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        return wxEntryStart(argc, argv);
    }();
    return started;
}

struct Case {
    const char* name;
    StationFlow::Setup setup;
    std::function<void(StationFlow&)> reach;
    std::string text;   // the state in full, as every front end shows it
    std::string brief;  // in brief, for a narrow row
    LineColour colour;
    std::string unit;   // the unit shown beside it
};

const Case kCases[] = {
    {"ready", {}, [](StationFlow&) {}, "ready: switch the receiver on", "ready", LineColour::Waiting, ""},
    {"sending", {},
     [](StationFlow& f) {
         f.Unit().Print("Serial: A\r\n");
         f.Unit().Ask();
     },
     "sending", "sending", LineColour::UnderWay, "A"},
    {"a failed unit waiting to be taken off", {},
     [](StationFlow& f) { f.Unit().Upgrade("Serial: A\r\n", true); },
     "failed: Flash write error; take the unit off or switch it off", "failed: Flash write error", LineColour::Failed,
     "A"},
    {"ready again after a failed unit: no stale id", {},
     [](StationFlow& f) {
         f.Unit().Upgrade("Serial: A\r\n", true);
         f.Pass(7s);
     },
     "ready: switch the receiver on; the last unit: failed: Flash write error", "failed: Flash write error",
     LineColour::Failed, ""},
    {"held after a failed unit", {{"slot 1=P1"}, 1, 0, 0, true, 50ms},
     [](StationFlow& f) {
         f.Unit().Upgrade("Serial: A\r\n", true);
         f.LockStore();
         f.Unit().Print("rebooting\r\n");
         // The quiet gap closes the failed unit's row: a write the lock holds up.
         f.Pass(7s);
         f.UntilWritable(false);
         f.Pass(1s);
     },
     "held: the records store cannot be written: the records store has not taken a row for 0 s (another program "
     "holds it locked); no unit is served until the store can be written",
     "held", LineColour::Held, ""},
    {"a port lost after a failed unit", {},
     [](StationFlow& f) {
         f.Unit().Upgrade("Serial: A\r\n", true);
         f.rig().Port(0).Unplug();
         f.Pass(1s);
     },
     "port lost, reopening (was the adapter unplugged?)", "port lost", LineColour::Lost, ""},
    {"ready again after a port-lost unit", {},
     [](StationFlow& f) {
         f.Unit().Print("Serial: A\r\n");
         f.Unit().Ask();
         f.rig().Port(0).Unplug();
         f.Pass(1s);
         f.rig().Port(0).PlugIn();
         f.Pass(3s);
     },
     "ready: switch the receiver on; the last unit: port-lost", "ready", LineColour::Waiting, ""},
    {"a fixture to check", {{"slot 1=P1"}, 1, 0, 1},
     [](StationFlow& f) { f.Unit().Upgrade("Serial: A\r\n", true); },
     "check the fixture: 1 failed in a row; failed: Flash write error; take the unit off or switch it off",
     "check the fixture", LineColour::Fixture, "A"},
    {"stopped", {},
     [](StationFlow& f) { f.station().Stop(); }, "stopped", "stopped", LineColour::Stopped, ""},
};

class LineRenderers : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override
    {
        if (!ToolkitStarted())
            GTEST_SKIP() << "no display (DISPLAY is not set); run under xvfb-run";
    }
};

TEST_P(LineRenderers, EveryFrontEndReadsTheSameWords)
{
    const Case& c = kCases[GetParam()];
    StationFlow flow(c.setup);
    c.reach(flow);
    LineViews views(flow.station(), 1);
    views.FollowAll(LineViews::Clock::now());
    const LineView view = views.View(0, LineViews::Clock::now());
    // The writer's wait before it says the store is locked is measured in real seconds.
    std::string text = view.text;
    if (const auto at = text.find("for "); c.colour == LineColour::Held && at != std::string::npos)
        text.replace(at + 4, text.find(" s ", at) - at - 4, "0");
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(view.brief, c.brief);
    EXPECT_EQ(view.colour, c.colour) << ColourName(view.colour);
    EXPECT_EQ(view.unitId, c.unit);
    EXPECT_EQ(view.slot, "slot 1");

    // The terminal's row.
    const upgradectl::PortView row = upgradectl::PortViewOf(view);
    EXPECT_EQ(row.state, view.text);
    EXPECT_EQ(row.shortState, view.brief);
    EXPECT_EQ(row.unitId, view.unitId);
    EXPECT_EQ(row.failed, c.colour == LineColour::Failed || c.colour == LineColour::Fixture);

    // The window's grid and tile.
    wxFrame frame(nullptr, wxID_ANY, "renderers");
    StationGrid grid(&frame, wxID_ANY, {wxString::FromUTF8(view.slot)});
    grid.ShowLine(0, view);
    EXPECT_EQ(grid.GetCellValue(0, kStationState).utf8_string(), view.text);
    EXPECT_EQ(grid.GetCellValue(0, kStationPort).utf8_string(), view.slot);
    EXPECT_EQ(grid.GetCellValue(0, kStationUnit).utf8_string(), view.unitId);
    const LineColours colours = RowColoursOf(c.colour);
    if (colours.background.IsOk())
        EXPECT_EQ(grid.GetCellBackgroundColour(0, kStationState).GetRGB(), colours.background.GetRGB());
    const StationTile tile = TileOf(view);
    EXPECT_EQ(tile.state.utf8_string(), view.text);
    EXPECT_EQ(tile.word.utf8_string(), view.word);
    EXPECT_EQ(tile.colour, c.colour);
    EXPECT_EQ(tile.name.utf8_string(), view.slot);
}

INSTANTIATE_TEST_SUITE_P(States, LineRenderers, testing::Range<std::size_t>(0, std::size(kCases)),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (const char c : std::string(kCases[info.param].name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
