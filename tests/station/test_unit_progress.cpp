// A unit's one percentage and its time left, as a terminal shows them: never back when the
// flash write begins, the write counted in the time left once one has been seen, and a pace
// of units per hour only when it means something.
#include <gtest/gtest.h>

#include "station/UnitProgress.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;

namespace {

struct Moment {
    std::chrono::milliseconds at;
    LinePhase phase;
    uint32_t progress;
    unsigned entriesDone = 0;
    std::optional<std::chrono::seconds> sendingLeft = std::nullopt;
};

// Feeds `moments` to line 0 of `progress` (a file of `entries`), and returns the percentage
// after each.
std::vector<unsigned> Percents(UnitProgress& progress, const std::vector<Moment>& moments, unsigned entries = 1,
                               UnitProgress::Clock::time_point start = UnitProgress::Clock::time_point{})
{
    std::vector<unsigned> percents;
    for (const Moment& moment : moments) {
        UnitStep step;
        step.phase = moment.phase;
        step.progress = moment.progress;
        step.entriesDone = moment.entriesDone;
        step.entries = entries;
        step.sendingLeft = moment.sendingLeft;
        progress.Follow(0, step, start + moment.at);
        percents.push_back(progress.Percent(0));
    }
    return percents;
}

// One whole unit: 10 s of sending, then a 4 s flash write, then its "Upgrade OK!".
const std::vector<Moment> kWholeUnit = {
    {0ms, LinePhase::Offered, 0},
    {0ms, LinePhase::Sending, 10, 0, 10s},
    {5000ms, LinePhase::Sending, 60, 0, 5s},
    {9900ms, LinePhase::Sending, 109, 0, 0s},
    {10000ms, LinePhase::Writing, 100},  // the lines' scale goes back here
    {12000ms, LinePhase::Writing, 110},
    {14000ms, LinePhase::Idle, 120},
};

}  // namespace

TEST(UnitProgress, OnePercentageThatNeverGoesBackWithinAUnit)
{
    struct Case {
        const char* what;
        std::vector<Moment> moments;
        unsigned entries;
        std::vector<unsigned> expected;  // empty: only monotonic, ending as `last`
        unsigned last;
    };
    const std::vector<Case> cases = {
        {"sending into writing", kWholeUnit, 1, {}, 100},
        {"a package's entries follow on",
         {{0ms, LinePhase::Sending, 10},
          {1000ms, LinePhase::Sending, 110},
          {1100ms, LinePhase::Writing, 100},
          {1500ms, LinePhase::NextEntry, 0, 1},
          {1600ms, LinePhase::Sending, 10, 1},
          {2000ms, LinePhase::Sending, 60, 1}},
         2,
         {0, 45, 45, 50, 50, 68},
         68},
        {"a failed unit stays where it stopped until the next offer",
         {{0ms, LinePhase::Sending, 10}, {1000ms, LinePhase::Sending, 60}, {1100ms, LinePhase::Idle, 60},
          {6000ms, LinePhase::Offered, 0}},
         1,
         {0, 45, 45, 0},
         0},
    };
    for (const Case& each : cases) {
        UnitProgress progress(1);
        const std::vector<unsigned> percents = Percents(progress, each.moments, each.entries);
        if (!each.expected.empty())
            EXPECT_EQ(percents, each.expected) << each.what;
        else
            for (std::size_t i = 1; i < percents.size(); ++i)
                EXPECT_GE(percents[i], percents[i - 1]) << each.what << " at " << i;
        EXPECT_EQ(percents.back(), each.last) << each.what;
    }
}

TEST(UnitProgress, TimeLeftIncludesTheWriteOnceOneWasSeen)
{
    UnitProgress progress(2);
    const auto start = UnitProgress::Clock::time_point{};
    // Before any write was seen: the sending alone; while writing, nothing to say.
    Percents(progress, {kWholeUnit[0], kWholeUnit[1], kWholeUnit[2]}, 1, start);
    EXPECT_EQ(progress.TimeLeft(0, start + 5s), 5s);
    Percents(progress, {kWholeUnit[3], kWholeUnit[4]}, 1, start);
    EXPECT_EQ(progress.TimeLeft(0, start + 10s), std::nullopt);
    Percents(progress, {kWholeUnit[5], kWholeUnit[6]}, 1, start);
    EXPECT_EQ(progress.TimeLeft(0, start + 14s), std::nullopt) << "no unit under way";
    ASSERT_EQ(progress.WriteTime(), 4s);

    // The next unit, on another line of the same station: the 4 s write is counted.
    const auto later = start + 60s;
    UnitStep sending;
    sending.phase = LinePhase::Sending;
    sending.progress = 60;
    sending.sendingLeft = 5s;
    progress.Follow(1, sending, later);
    EXPECT_EQ(progress.TimeLeft(1, later), 9s);
    UnitStep writing;
    writing.phase = LinePhase::Writing;
    writing.progress = 105;
    progress.Follow(1, writing, later + 5s);
    EXPECT_EQ(progress.TimeLeft(1, later + 6s), 3s);
    EXPECT_EQ(progress.TimeLeft(1, later + 20s), 0s) << "a slow write never counts below nothing";
}

TEST(UnitProgress, UnitsPerHourOnlyOnceItMeansSomething)
{
    struct Case {
        unsigned units;
        std::chrono::seconds running;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {0, 0s, std::nullopt},     {1, 3s, std::nullopt},         {2, 300s, std::nullopt},
        {3, 60s, 180.0},           {0, 600s, 0.0},                {1, 600s, 6.0},
        {10, 3600s, 10.0},
    };
    for (const Case& each : cases) {
        const std::optional<double> pace = UnitProgress::UnitsPerHour(each.units, each.running);
        ASSERT_EQ(pace.has_value(), each.expected.has_value()) << each.units << " in " << each.running.count() << " s";
        if (pace) {
            EXPECT_NEAR(*pace, *each.expected, 0.01) << each.units << " in " << each.running.count() << " s";
        }
    }
}
