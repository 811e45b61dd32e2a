#include "IdleLines.h"

#include <chrono>
#include <thread>

#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"

namespace KelmorToolSet {

namespace {
constexpr auto kIdleCheckPeriod = std::chrono::milliseconds(20);
}

bool AllLinesIdle(UpgradeLineManager& manager)
{
    for (int32_t i = 0; i < manager.LineCount(); ++i) {
        const std::shared_ptr<UpgradeLine> line = manager.Line(i);
        if (line && line->HasThread())
            return false;
    }
    return true;
}

void WaitUntilAllLinesIdle()
{
    const std::shared_ptr<UpgradeLineManager> manager = CurrentLineManager();
    if (!manager)
        return;
    while (!AllLinesIdle(*manager))
        std::this_thread::sleep_for(kIdleCheckPeriod);
}

}  // namespace KelmorToolSet
