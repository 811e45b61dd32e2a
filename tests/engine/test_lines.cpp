// Lines, groups of lines, info records and the line manager, over real pseudo-terminals.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "LineFixture.h"
#include "TestImages.h"
#include "engine/CompositeUpgradeLine.h"
#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOM.h"
#include "engine/PCCOMLineManager.h"
#include "engine/RequestCode.h"
#include "engine/UpgradeLineInfo.h"

using namespace KelmorToolSet;
using namespace enginetest;

namespace {

class Lines : public LineFixture {};

// Writes each call as one string into a vector that several observers can share, which makes the
// order between observers visible as well. The vector is held by reference and must outlive the
// observer; there is no lock, so the calls have to come from one thread.
class RecordingObserver : public Observer {
public:
    explicit RecordingObserver(std::vector<std::string>& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
    void OnText(int32_t line, const std::string& text) override
    {
        calls_.push_back(name_ + " text " + std::to_string(line) + " '" + text + "'");
    }
    void OnEvent(int32_t line, int32_t code, int32_t value) override
    {
        calls_.push_back(name_ + " event " + std::to_string(line) + " " + EventName(code) + " " + std::to_string(value));
    }
    void OnListChanged() override {}

private:
    std::vector<std::string>& calls_;
    std::string name_;
};

}  // namespace

TEST_F(Lines, ManagerMakesOneLineAndPortPerName)
{
    UseLines(2);
    UpgradeLineManager& manager = GetLineManager();
    ASSERT_EQ(manager.LineCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(manager.Line(i)->LineNumber(), i);
        EXPECT_EQ(manager.LineInfo(i)->LineNumber(), i);
        EXPECT_EQ(manager.PortName(i), Pair(i).path());
    }
    // Line numbers run from 0 to LineCount() - 1; one past the end and a negative number both give
    // null.
    EXPECT_EQ(manager.Line(2), nullptr);
    EXPECT_EQ(manager.CreateComm(-1), nullptr);

    // Each CreateComm call makes a new port object, even for the same line. Only opening decides
    // who gets the device, so the second Open fails while the first port is still open.
    const auto first = std::dynamic_pointer_cast<PCCOM>(manager.CreateComm(1));
    const auto second = std::dynamic_pointer_cast<PCCOM>(manager.CreateComm(1));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->BaudRate(), 115200);
    EXPECT_EQ(first->PortName(), Pair(1).path());
    EXPECT_TRUE(first->Open());
    EXPECT_FALSE(second->Open());

    EXPECT_EQ(PCCOMLineManager({}).LineCount(), 0);
}

TEST_F(Lines, IdleLineKeepsOnlyTheRateAndHasNothingToEnd)
{
    UseLines(1);
    Line(0).Stop();
    Line(0).Disconnect();
    Line(0).SetBaudRate(57600);
    // Stop and Disconnect on a line without a thread leave no request behind that a later thread
    // could pick up.
    EXPECT_EQ(Line(0).TakeRequest(), RequestNone);
    EXPECT_FALSE(Line(0).HasThread());
    EXPECT_EQ(Line(0).GetBaudRate(), 57600);
    // The rate set on the idle line reaches a port that is created afterwards.
    EXPECT_EQ(std::dynamic_pointer_cast<PCCOM>(GetLineManager().CreateComm(0))->BaudRate(), 57600);
    // An empty list is refused before anything starts: no thread, no running list and no current
    // entry.
    EXPECT_FALSE(Line(0).StartList(&EventLog::Record, UpgradeList()));
    EXPECT_FALSE(Line(0).HasThread());
    EXPECT_FALSE(Line(0).IsListRunning());
    EXPECT_EQ(Line(0).CurrentListEntry(), nullptr);
}

TEST_F(Lines, StartingAStartedLineMakesNoSecondThread)
{
    UseLines(1);
    ASSERT_TRUE(Line(0).Connect(&EventLog::Record));
    // A repeated Connect also reports success, although the line is already started.
    ASSERT_TRUE(Line(0).Connect(&EventLog::Record));
    ASSERT_TRUE(Log().WaitFor(0, EventConnected));
    // The list goes to the line that is already connected, so the log gains EventReady but no
    // second EventConnected.
    StartList(0, ListOf({MakeEntry(16)}));
    Line(0).Disconnect();
    ASSERT_TRUE(Log().WaitFor(0, EventDisconnected));
    // With the line idle, no thread of it is left to add an event after the codes are compared.
    ASSERT_TRUE(WaitAllIdle());
    // A second thread would have found the port taken (or no port left) and said so.
    EXPECT_EQ(Log().Codes(0), (std::vector<int32_t>{EventConnected, EventReady, EventDisconnected}));
}

TEST_F(Lines, StopOrDisconnectRightAfterAStartStillEndsTheThread)
{
    UseLines(1);
    for (bool cancel : {false, true}) {
        // Without this, the EventDisconnected of the first pass would satisfy the wait in the
        // second.
        Log().Clear();
        // There is deliberately no wait for EventConnected here, so the request below may arrive
        // before the new thread has got as far as opening its port.
        ASSERT_TRUE(Line(0).Connect(&EventLog::Record));
        if (cancel)
            Line(0).Stop();
        else
            Line(0).Disconnect();
        ASSERT_TRUE(Log().WaitFor(0, EventDisconnected)) << cancel;
        // The thread of this pass has to be gone before the next Connect, which would otherwise
        // meet a line that is still started.
        ASSERT_TRUE(WaitAllIdle());
    }
}

TEST_F(Lines, CompositeStartsOnlyChildrenWithoutARunningList)
{
    UseLines(2);
    const UpgradeBufPtr first = MakeEntry(32, 1);
    const UpgradeBufPtr second = MakeEntry(32, 2);
    StartList(0, ListOf({first}));

    CompositeUpgradeLine used;
    EXPECT_FALSE(used.IsListRunning());
    used.Add(GetLineManager().Line(0));
    used.Add(GetLineManager().Line(1));
    // Adding a child that is already in the group changes nothing, so the size stays 2.
    used.Add(GetLineManager().Line(0));
    ASSERT_EQ(used.Children().size(), 2u);
    // One child with a running list is enough for the group to count as running.
    EXPECT_TRUE(used.IsListRunning());

    EXPECT_TRUE(used.StartList(&EventLog::Record, ListOf({second})));
    ASSERT_TRUE(Log().WaitFor(1, EventReady));
    EXPECT_EQ(Line(0).CurrentListEntry(), first);
    EXPECT_EQ(Line(1).CurrentListEntry(), second);
    EXPECT_EQ(Log().Count(0, EventReady), 1u);

    // Stop reaches both children, whichever way their lists were started.
    used.Stop();
    for (int32_t line : {0, 1})
        ASSERT_TRUE(Log().WaitFor(line, EventDisconnected));
    EXPECT_FALSE(used.IsListRunning());
    used.Remove(GetLineManager().Line(0));
    ASSERT_EQ(used.Children().size(), 1u);
    EXPECT_EQ(used.Children()[0], GetLineManager().Line(1));
}

TEST_F(Lines, InfoHandsTextToObserversBeforeTheEvent)
{
    UseLines(1);
    std::vector<std::string> calls;
    RecordingObserver a(calls, "a"), b(calls, "b");
    UpgradeLineInfo& info = *GetLineManager().LineInfo(0);
    info.AddObserver(&a);
    info.AddObserver(&b);

    Line(0).AppendText('h');
    Line(0).AppendText('i');
    // The first update takes the pending "hi" and hands it to both observers before either sees
    // the event. The second finds no text left, yet the observers still get a text call, now with
    // an empty string.
    info.Update(EventText, 0);
    info.Update(EventText, 0);
    info.RemoveObserver(&a);
    // Only b is still registered, and an event other than EventText brings no text call.
    info.Update(EventBlockSent, 512);

    EXPECT_EQ(info.Log, "hi");
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "a text 0 'hi'", "b text 0 'hi'", "a event 0 EventText 0", "b event 0 EventText 0",
                         "a text 0 ''", "b text 0 ''", "a event 0 EventText 0", "b event 0 EventText 0",
                         "b event 0 EventBlockSent 512"}));
}

TEST_F(Lines, WaitForIdleLinesEndsAtItsDeadlineOrWhenTheLastThreadEnds)
{
    UseLines(2);
    Connect(0);
    Connect(1);
    // Both lines stay connected until told otherwise, so this wait can only run into its deadline;
    // 200 ms keeps the test short.
    EXPECT_FALSE(WaitUntilAllLinesIdle(std::chrono::steady_clock::now() + std::chrono::milliseconds(200)));

    Line(0).Disconnect();
    Line(1).Disconnect();
    EXPECT_TRUE(WaitUntilAllLinesIdle(std::chrono::steady_clock::now() + kDeadline));
    EXPECT_TRUE(AllLinesIdle(GetLineManager()));
    // Counted without waiting: a line that counts as idle has already logged its
    // EventDisconnected.
    EXPECT_EQ(Log().Count(0, EventDisconnected) + Log().Count(1, EventDisconnected), 2u);
}

TEST_F(Lines, ManagerIsReplacedOnlyWhenEveryLineIsIdle)
{
    UseLines(2);
    Connect(1);
    EXPECT_FALSE(InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{})));
    EXPECT_EQ(GetLineManager().LineCount(), 2);

    // The helper a front end calls before it ends the process.
    Line(1).Disconnect();
    // The flag is shared with the detached thread, which could outlive this test if its wait never
    // ended; a local variable would then be gone.
    auto idle = std::make_shared<std::atomic<bool>>(false);
    std::thread([idle] {
        WaitUntilAllLinesIdle();
        *idle = true;
    }).detach();
    // Polling up to a deadline lets the test fail when the helper does not return, where a join
    // would hang.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!*idle && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(*idle);
    // The zero time-out allows no further waiting: the event must already be in the log when the
    // helper returns.
    EXPECT_TRUE(Log().WaitFor(1, EventDisconnected, 1, std::chrono::seconds(0)));

    EXPECT_TRUE(InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{})));
    EXPECT_EQ(GetLineManager().LineCount(), 0);
}
