// The records writer's thread against a real store that another connection holds locked:
// what is handed over while the store cannot be written arrives, in order, once it can.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "records/SqliteDatabase.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// The receiver says who it is before its row could be begun: the name waits behind the Begin
// and lands on that row, on a row still running too, and in the copy handed back when it ends.
TEST(RecordWriter, AUnitNamedBeforeItsRowIsWrittenLandsOnThatRow)
{
    TempDir dir;
    auto store = std::make_shared<RecordStore>(dir.Path("records.sqlite"));
    SqliteDatabase other(store->Path(), 1000);
    other.Execute("BEGIN IMMEDIATE");

    RecordWriterSettings quick;
    quick.firstRetry = std::chrono::milliseconds(50);
    quick.longestRetry = std::chrono::milliseconds(200);
    quick.slowWrite = std::chrono::milliseconds(100);
    RecordWriter writer(store, {}, quick);
    AttemptStart start;
    start.port = "/dev/ttyUSB0";
    start.portLabel = "slot 1";
    start.scannedCode = "SN-0042";
    start.jobName = "line 4";
    start.jobSha256 = std::string(64, 'e');
    const RecordWriter::Row finished = writer.Begin(start);
    writer.NameUnit(finished, "4711");
    writer.Finish(finished, {});
    const RecordWriter::Row running = writer.Begin({});
    writer.NameUnit(running, "4712");
    ASSERT_TRUE(WaitUntil([&] { return !writer.Status().writable; }, std::chrono::seconds(60)))
        << "the writer never met the lock";
    EXPECT_EQ(writer.Status().waiting, 5u);
    other.Execute("COMMIT");

    ASSERT_TRUE(WaitUntil([&] { return writer.Status().waiting == 0; }, std::chrono::seconds(120)))
        << writer.Status().problem;
    const std::vector<Record> handedBack = writer.TakeFinished();
    ASSERT_EQ(handedBack.size(), 1u);
    EXPECT_EQ(handedBack[0].unitId, std::optional<std::string>("4711"));
    EXPECT_EQ(handedBack[0].jobSha256, start.jobSha256);
    EXPECT_EQ(writer.Close(std::chrono::seconds(30)).waiting, 0u);

    const std::vector<Record> rows = store->Query({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].result, "ok");
    EXPECT_EQ(rows[1].unitId, std::optional<std::string>("4711"));
    EXPECT_EQ(rows[1].portLabel, std::optional<std::string>("slot 1"));
    EXPECT_EQ(rows[1].scannedCode, std::optional<std::string>("SN-0042"));
    EXPECT_EQ(rows[1].jobName, std::optional<std::string>("line 4"));
    EXPECT_EQ(rows[0].result, "running");
    EXPECT_EQ(rows[0].unitId, std::optional<std::string>("4712"));
}
