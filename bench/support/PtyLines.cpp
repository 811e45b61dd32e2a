/*
 * Makes pseudo-terminal pairs, installs a line manager over their paths, and drives the lines one
 * after another: each action is started with RecordEvent as its callback, then the matching event
 * is waited for. A line that refuses or misses the deadline ends the whole call with an exception.
 */
#include "PtyLines.h"

#include <stdexcept>

#include "BenchEvents.h"
#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"

namespace bench {

using namespace KelmorToolSet;

namespace {
// Generous: the machine is shared with other builds.
constexpr std::chrono::milliseconds kStartDeadline{20000};
}

std::vector<std::unique_ptr<testsupport::PtyPair>> MakePtyPairs(int count)
{
    std::vector<std::unique_ptr<testsupport::PtyPair>> pairs;
    for (int i = 0; i < count; ++i)
        pairs.push_back(std::make_unique<testsupport::PtyPair>());
    return pairs;
}

std::vector<std::string> PathsOf(const std::vector<std::unique_ptr<testsupport::PtyPair>>& pairs)
{
    std::vector<std::string> paths;
    for (const auto& pair : pairs)
        paths.push_back(pair->path());
    return paths;
}

// The pairs come first because the manager is built from their paths. If the body throws, the
// destructor does not run, but pairs_ is still destroyed.
PtyLines::PtyLines(int count) : pairs_(MakePtyPairs(count))
{
    if (count > kMaxLines)
        throw std::runtime_error("too many bench lines");
    ResetEvents();
    if (!InstallLineManager(std::make_shared<PCCOMLineManager>(PathsOf(pairs_))))
        throw std::runtime_error("a line of an earlier run still has a thread");
}

// All lines are told to disconnect before the wait begins. pairs_ is destroyed only after this
// body, so the pairs outlast the wait.
PtyLines::~PtyLines()
{
    DisconnectAll();
    WaitUntilAllLinesIdle();
}

UpgradeLine& PtyLines::Line(int line)
{
    return *GetLineManager().Line(line);
}

void PtyLines::StartListEverywhere(const UpgradeList& list)
{
    for (int line = 0; line < Count(); ++line) {
        // Taken before the start, so that an EventReady from an earlier list cannot satisfy the
        // wait: with 2 counted, it waits for the third.
        const uint32_t before = EventCount(line, EventReady);
        if (!Line(line).StartList(&RecordEvent, list) || !WaitForEvent(line, EventReady, before + 1, kStartDeadline))
            throw std::runtime_error("line " + std::to_string(line) + " did not take the list");
    }
}

void PtyLines::ConnectEverywhere()
{
    for (int line = 0; line < Count(); ++line)
        if (!Line(line).Connect(&RecordEvent) || !WaitForEvent(line, EventConnected, 1, kStartDeadline))
            throw std::runtime_error("line " + std::to_string(line) + " did not connect");
}

void PtyLines::DisconnectAll()
{
    for (int line = 0; line < Count(); ++line)
        Line(line).Disconnect();
}

}  // namespace bench
