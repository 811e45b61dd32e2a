// The one progress scale every front end shows, and what follows a receiver's success.
#include <gtest/gtest.h>

#include "LineFixture.h"
#include "TestImages.h"
#include "engine/LineProgress.h"

using namespace KelmorToolSet;
using namespace enginetest;

TEST(LineProgress, ScaleFromBlocksWritingAndPercent)
{
    struct Case {
        const char* what;
        uint32_t progress;
        uint32_t expected;
    };
    // The expected block values fit 10 plus the whole percentage sent: 999 of 1000 gives 10 + 99 =
    // 109. The writing values fit 100 plus a fifth of the percentage written: 50 gives 100 + 10 =
    // 110.
    const Case cases[] = {
        {"first block", BlockProgress(0, 1000), 10},
        {"half way", BlockProgress(500, 1000), 60},
        {"last block starts", BlockProgress(999, 1000), 109},
        {"no data: leave the bar alone", BlockProgress(0, 0), 0},
        // 48 MiB images would overflow 32-bit arithmetic.
        {"large image", BlockProgress(40 << 20, 48u << 20), 93},
        {"writing starts", WriteProgress(0), 100},
        {"writing half done", WriteProgress(50), 110},
        {"writing done", WriteProgress(100), kProgressFinished},
        {"percent of nothing", ProgressPercent(0), 0},
        {"percent of the first block", ProgressPercent(10), 8},
        {"percent at the end of sending", ProgressPercent(110), 91},
        {"percent when finished", ProgressPercent(kProgressFinished), 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.progress, c.expected) << c.what;
}

class AfterSuccess : public LineFixture {};

// No receiver takes part: the test calls AdvanceAfterUpgradeOk itself, at the points where a
// receiver's success would call for it.
TEST_F(AfterSuccess, NextEntryUntilTheListEnds)
{
    UseLines(1);
    UpgradeLine& line = Line(0);
    EXPECT_EQ(AdvanceAfterUpgradeOk(line), AfterUpgradeOk::NoList);

    StartList(0, ListOf({MakeEntry(64), MakeEntry(128)}));
    // 32 of the 64 payload bytes is half, so 10 + 50 = 60.
    EXPECT_EQ(BlockProgress(line, 32), 60u);
    EXPECT_EQ(AdvanceAfterUpgradeOk(line), AfterUpgradeOk::NextEntryOffered);
    // The same offset is only a quarter of the 128-byte entry, so 10 + 25 = 35.
    EXPECT_EQ(BlockProgress(line, 32), 35u) << "progress follows the entry now offered";
    EXPECT_EQ(AdvanceAfterUpgradeOk(line), AfterUpgradeOk::ListFinished);
    EXPECT_FALSE(line.IsListRunning());
    // The finished list is no longer running, so a further call answers as it did before any list
    // was started.
    EXPECT_EQ(AdvanceAfterUpgradeOk(line), AfterUpgradeOk::NoList);
}
