/*
 * Scans a manager's lines for running threads under LineMutex(), either once or each time
 * LineIdleChanged() wakes the waiter.
 */
#include "IdleLines.h"

#include "engine/LineLock.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"

namespace KelmorToolSet {

namespace {

// With LineMutex() held.
bool AllLinesIdleLocked(UpgradeLineManager& manager)
{
    // Empty slots count as idle, and so does a manager without lines.
    for (int32_t i = 0; i < manager.LineCount(); ++i) {
        const std::shared_ptr<UpgradeLine> line = manager.Line(i);
        if (line && line->HasThreadLocked())
            return false;
    }
    return true;
}

}  // namespace

bool AllLinesIdle(UpgradeLineManager& manager)
{
    std::lock_guard<std::mutex> lock(LineMutex());
    return AllLinesIdleLocked(manager);
}

bool WaitUntilAllLinesIdle(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    // Fetched before LineMutex() is taken: InstallLineManager locks the instance first and
    // LineMutex() second, so the reverse order here could deadlock. The shared pointer keeps the
    // manager alive while we sleep.
    const std::shared_ptr<UpgradeLineManager> manager = CurrentLineManager();
    if (!manager)
        return true;
    std::unique_lock<std::mutex> lock(LineMutex());
    const auto allIdle = [&] { return AllLinesIdleLocked(*manager); };
    if (!deadline) {
        LineIdleChanged().wait(lock, allIdle);
        return true;
    }
    return LineIdleChanged().wait_until(lock, *deadline, allIdle);
}

}  // namespace KelmorToolSet
