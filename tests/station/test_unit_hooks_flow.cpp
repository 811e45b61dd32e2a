// What a station tells the front end that runs hooks, on lines in memory: a unit's start once
// (not again for its retry, nor for a package's next entry), its end with its last row, and a
// hook's trouble on the line's view until a hook runs well there again.
#include <gtest/gtest.h>

#include "station/LineView.h"
#include "support/lines/StationFlow.h"

using namespace KelmorToolSet;
using testsupport::StationFlow;

namespace {

constexpr auto kQuiet = std::chrono::seconds(8);

class HookFlow : public StationFlow {
public:
    using StationFlow::StationFlow;
    void OnUnitStarted(int32_t line) override { starts.push_back(line); }
    void OnUnitEnded(const UnitEnd& end) override
    {
        StationFlow::OnUnitEnded(end);
        lastRows.push_back(end.lastRow);
    }
    std::vector<int32_t> starts;
    std::vector<std::optional<int64_t>> lastRows;
};

}  // namespace

TEST(UnitHooksFlow, AUnitStartsOnceAndEndsWithItsLastRow)
{
    StationFlow::Setup setup;
    setup.entries = 2;
    setup.retries = 1;
    HookFlow flow(setup);
    flow.Unit().Upgrade("Serial: A\r\n", true);  // fails on its first entry, then asks again at once
    flow.Unit().Upgrade("Serial: A\r\n");        // its retry: both entries
    flow.Pass(kQuiet);
    flow.Unit().Upgrade("Serial: B\r\n");

    EXPECT_EQ(flow.starts, (std::vector<int32_t>{0, 0})) << "two units, whatever their attempts and entries";
    EXPECT_EQ(flow.Ends(), (std::vector<std::string>{"ok A -", "ok B -"}));
    ASSERT_EQ(flow.lastRows.size(), 2u);
    // The writer numbers what it is handed in order (rows, and its questions about each unit):
    // A's last row comes after its failed one and both its entries, B's two entries later.
    ASSERT_TRUE(flow.lastRows[0] && flow.lastRows[1]);
    EXPECT_GE(*flow.lastRows[0], 3);
    EXPECT_GE(*flow.lastRows[1], *flow.lastRows[0] + 2);
}

TEST(UnitHooksFlow, AHookThatWentWrongStandsOnItsLineUntilOneRunsWell)
{
    StationFlow flow(StationFlow::Setup{});
    LineViews views(flow.station(), 1);
    const auto now = UnitProgress::Clock::now();
    const std::string plain = views.View(0, now).text;
    views.SetHookProblem(0, "on_unit_end exited 2: printer offline\nsecond line");
    const LineView shown = views.View(0, now);
    EXPECT_EQ(shown.hook, "on_unit_end exited 2: printer offline...");
    EXPECT_EQ(shown.text, plain + "; on_unit_end exited 2: printer offline...");
    views.SetHookProblem(0, "");
    EXPECT_EQ(views.View(0, now).hook, "");
    EXPECT_EQ(views.View(0, now).text, plain);
}
