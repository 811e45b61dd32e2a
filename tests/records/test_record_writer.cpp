// The records writer's thread against a real store that another connection holds locked:
// what is handed over while the store cannot be written arrives, in order, once it can; a
// program that ends waits while the store takes rows and, when it gives up, gets back each row
// it did not write; a write held up says whether another program holds the store.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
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

RecordWriterSettings Quick()
{
    RecordWriterSettings quick;
    quick.firstRetry = std::chrono::milliseconds(50);
    quick.longestRetry = std::chrono::milliseconds(200);
    quick.slowWrite = std::chrono::milliseconds(100);
    return quick;
}

AttemptStart Slot(const std::string& label)
{
    AttemptStart start;
    start.port = "/dev/ttyUSB0";
    start.portLabel = label;
    start.filePath = "/srv/files/app.rs232";
    start.fileSha256 = std::string(64, 'a');
    return start;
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

// A program that ends waits while the store takes rows: through a lock that another program
// lets go of, every row is written. When the store takes nothing for longer than the program
// waits, it gets back each row as the store would have held it: one begun there keeps its id
// and gets its unit and end; rows never begun there have id 0. Questions are not rows.
TEST(RecordWriter, AStopWaitsWhileTheStoreTakesRowsAndGivingUpHandsBackEachRow)
{
    TempDir dir;
    auto store = std::make_shared<RecordStore>(dir.Path("records.sqlite"));
    SqliteDatabase other(store->Path(), 1000);
    {
        RecordWriter writer(store, {}, Quick());
        other.Execute("BEGIN IMMEDIATE");
        writer.BeginAndFinish(Slot("slot 1"), writer.Now(), {});
        auto release = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            other.Execute("COMMIT");
        });
        const RecordWriterStatus left = writer.WaitWhileWriting(std::chrono::seconds(60));
        release.get();
        EXPECT_EQ(left.waiting, 0u) << left.problem;
        ASSERT_EQ(store->Query({}).size(), 1u);
    }

    RecordWriter writer(store, {}, Quick());
    const RecordWriter::Row begun = writer.Begin(Slot("slot 2"));
    ASSERT_TRUE(WaitUntil([&] { return writer.Status().waiting == 0; }, std::chrono::seconds(60)));
    other.Execute("BEGIN IMMEDIATE");
    writer.NameUnit(begun, "4711");
    writer.Finish(begun, {});
    const RecordWriter::Row never = writer.Begin(Slot("slot 3"));
    writer.NameUnit(never, "4712");
    AttemptEnd failed;
    failed.result = AttemptResult::Failed;
    writer.Finish(never, failed);
    writer.AskEarlierOk({"4712", std::string(64, 'a'), 0, writer.Now()});
    AttemptEnd untaken;
    untaken.result = AttemptResult::Incomplete;
    writer.BeginAndFinish(Slot("slot 4"), writer.Now(), untaken);
    EXPECT_EQ(writer.RowsWaiting(), 3u);

    const RecordWriterStatus stalled = writer.WaitWhileWriting(std::chrono::milliseconds(300));
    EXPECT_EQ(stalled.waiting, 7u);
    EXPECT_NE(stalled.problem, "");
    const AbandonedRows left = writer.Abandon();
    other.Execute("COMMIT");
    ASSERT_EQ(left.rows.size(), 3u);
    EXPECT_TRUE(left.firstInDoubt) << "the writer was inside the store when it gave up";
    EXPECT_EQ(left.rows[0].id, store->Query({}).front().id);
    EXPECT_EQ(left.rows[0].portLabel, std::optional<std::string>("slot 2"));
    EXPECT_EQ(left.rows[0].unitId, std::optional<std::string>("4711"));
    EXPECT_EQ(left.rows[0].result, "ok");
    EXPECT_EQ(left.rows[1].id, 0);
    EXPECT_EQ(left.rows[1].unitId, std::optional<std::string>("4712"));
    EXPECT_EQ(left.rows[1].result, "failed");
    EXPECT_TRUE(left.rows[1].endedAt && left.rows[1].durationMs) << "an ended row says when";
    EXPECT_EQ(left.rows[2].portLabel, std::optional<std::string>("slot 4"));
    EXPECT_EQ(left.rows[2].result, "incomplete");
}

// A write that takes long names its cause: another program's lock, or the store's own work
// (here another caller inside the same store object, with no other program near the file).
TEST(RecordWriter, AHeldWriteSaysWhetherAnotherProgramHoldsTheStore)
{
    TempDir dir;
    {
        auto store = std::make_shared<RecordStore>(dir.Path("locked.sqlite"));
        SqliteDatabase other(store->Path(), 1000);
        other.Execute("BEGIN IMMEDIATE");
        RecordWriter writer(store, {}, Quick());
        writer.Begin({});
        EXPECT_TRUE(WaitUntil([&] { return !writer.Status().writable; }, std::chrono::seconds(60)));
        EXPECT_NE(writer.Status().problem.find("another program holds it locked"), std::string::npos)
            << writer.Status().problem;
        other.Execute("COMMIT");
        EXPECT_EQ(writer.Close(std::chrono::seconds(60)).waiting, 0u);
    }
    auto store = std::make_shared<RecordStore>(dir.Path("slow.sqlite"));
    store->Finish(store->Begin({}), {});
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    bool inside = false;
    auto reader = std::async(std::launch::async, [&] {
        store->ForEach({}, [&](const Record&) {
            std::unique_lock<std::mutex> hold(gate);
            inside = true;
            opened.notify_all();
            opened.wait_for(hold, std::chrono::seconds(60), [&] { return open; });
            return false;
        });
    });
    {
        std::unique_lock<std::mutex> hold(gate);
        ASSERT_TRUE(opened.wait_for(hold, std::chrono::seconds(60), [&] { return inside; }));
    }
    RecordWriter writer(store, {}, Quick());
    writer.Begin({});
    EXPECT_TRUE(WaitUntil([&] { return !writer.Status().writable; }, std::chrono::seconds(60)));
    EXPECT_NE(writer.Status().problem.find("it is slow to answer; no other program holds it"), std::string::npos)
        << writer.Status().problem;
    {
        std::lock_guard<std::mutex> hold(gate);
        open = true;
    }
    opened.notify_all();
    reader.get();
    EXPECT_EQ(writer.Close(std::chrono::seconds(60)).waiting, 0u);
}
