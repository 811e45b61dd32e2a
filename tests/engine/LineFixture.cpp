/*
 * Sets up terminal pairs and a line manager for a test, starts lines and shuts them down. UseLines
 * or UsePorts has to run before Line, Connect or StartList, which go through the installed
 * manager. Connect and StartList return only once the shared event log holds the line's report, or
 * fail the test at the deadline.
 */
#include "LineFixture.h"

#include <thread>

#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"

using namespace KelmorToolSet;

namespace enginetest {

void LineFixture::UseLines(std::size_t count)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        pairs_.push_back(std::make_unique<testsupport::PtyPair>());
        receivers_.push_back(std::make_unique<ReceiverEnd>(pairs_.back()->master()));
        paths.push_back(pairs_.back()->path());
    }
    UsePorts(paths);
}

void LineFixture::UsePorts(const std::vector<std::string>& paths)
{
    // The log outlives each test, so old events would satisfy the new test's waits.
    Log().Clear();
    ASSERT_TRUE(InstallLineManager(std::make_shared<PCCOMLineManager>(paths)))
        << "a line of an earlier test still has a thread";
}

void LineFixture::TearDown()
{
    if (auto manager = CurrentLineManager())
        for (int32_t i = 0; i < manager->LineCount(); ++i)
            manager->Line(i)->Disconnect();
    EXPECT_TRUE(WaitAllIdle()) << "a line thread did not end";
}

UpgradeLine& LineFixture::Line(int32_t line)
{
    return *GetLineManager().Line(line);
}

void LineFixture::Connect(int32_t line)
{
    ASSERT_TRUE(Line(line).Connect(&EventLog::Record));
    ASSERT_TRUE(Log().WaitFor(line, EventConnected));
}

void LineFixture::StartList(int32_t line, const UpgradeList& list)
{
    // Counted before the start, so an EventReady from an earlier list does not end the wait: with
    // one already logged, two are needed.
    const std::size_t before = Log().Count(line, EventReady);
    ASSERT_TRUE(Line(line).StartList(&EventLog::Record, list));
    ASSERT_TRUE(Log().WaitFor(line, EventReady, before + 1));
}

bool LineFixture::WaitAllIdle()
{
    return WaitUntilAllLinesIdle(std::chrono::steady_clock::now() + kDeadline);
}

}  // namespace enginetest
