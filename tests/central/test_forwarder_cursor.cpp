// Which rows the forwarder sends next, over a real store (no server needed): a batch reads
// only what it sends, a row still running when the cursor passed it goes once it has ended,
// held rows go again only when due, and starting over from the first row sends nothing twice.
// And how the backlog is worded, with the rate of a catch-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "central/ForwarderCursor.h"
#include "central/ForwardingText.h"
#include "records/ForwardingLedger.h"
#include "records/RecordStore.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

std::vector<int64_t> IdsOf(const ForwarderCursor::Batch& batch)
{
    std::vector<int64_t> ids;
    for (const Record& row : batch.rows)
        ids.push_back(row.id);
    return ids;
}

}  // namespace

TEST(ForwarderCursor, RowsPassedWhileRunningGoOnceEndedAndHeldRowsOnlyWhenDue)
{
    TempDir dir;
    RecordStore store(dir.Path("records.sqlite"));
    const int64_t first = store.Begin({});
    const int64_t running = store.Begin({});
    const int64_t third = store.Begin({});
    const int64_t fourth = store.Begin({});
    for (int64_t id : {first, third, fourth})
        store.Finish(id, {});
    ForwardingLedger ledger(store.Path());
    ForwarderCursor cursor;
    // Sends what `batch` holds, but for `different`: the central table holds those keys otherwise.
    const auto send = [&](const ForwarderCursor::Batch& batch, const std::vector<int64_t>& different) {
        std::vector<int64_t> stored;
        for (int64_t id : IdsOf(batch))
            if (std::find(different.begin(), different.end(), id) == different.end())
                stored.push_back(id);
        ledger.MarkSent(stored);
        cursor.Passed(batch);
        cursor.Hold(different);
    };

    ForwarderCursor::Batch batch = cursor.Next(ledger, 2, false);
    EXPECT_EQ(IdsOf(batch), std::vector<int64_t>({first})) << "a running row is passed, not sent";
    send(batch, {});
    batch = cursor.Next(ledger, 2, false);
    EXPECT_EQ(IdsOf(batch), std::vector<int64_t>({third, fourth}));
    send(batch, {fourth});
    EXPECT_TRUE(IdsOf(cursor.Next(ledger, 10, false)).empty()) << "the running row still runs";

    store.Finish(running, {});
    batch = cursor.Next(ledger, 10, false);
    EXPECT_EQ(IdsOf(batch), std::vector<int64_t>({running}));
    send(batch, {});
    EXPECT_TRUE(IdsOf(cursor.Next(ledger, 10, false)).empty()) << "the held row is not due";
    cursor.Rewind();
    EXPECT_TRUE(IdsOf(cursor.Next(ledger, 10, false)).empty()) << "from the first row again, the held one waits";

    batch = cursor.Next(ledger, 10, true);
    EXPECT_EQ(IdsOf(batch), std::vector<int64_t>({fourth}));
    send(batch, {});
    EXPECT_TRUE(cursor.Held().empty());
    EXPECT_EQ(ledger.Backlog().rows, 0);
}

TEST(ForwardingText, TheBacklogSaysSinceWhenAndHowFastItIsSent)
{
    const struct {
        int64_t waiting;
        std::optional<std::string> since;
        int64_t perSecond;
        const char* said;
    } cases[] = {
        {0, std::nullopt, 0, ""},
        {1, "2026-12-15T07:16:13.123Z", 0, "1 record waiting to be sent since 2026-12-15T07:16:13.123Z"},
        {250000, "2026-12-08T07:00:00.000Z", 21400,
         "250000 records waiting to be sent since 2026-12-08T07:00:00.000Z, sending 21400 a second"},
    };
    for (const auto& c : cases) {
        ForwardingStatus status;
        status.waiting = c.waiting;
        status.since = c.since;
        status.perSecond = c.perSecond;
        EXPECT_EQ(WaitingText(status), c.said);
    }
}
