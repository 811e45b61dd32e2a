#pragma once
// Whether a manager's lines have all ended their threads: what a front end waits for before
// it ends the process or replaces the manager.
#include <chrono>
#include <optional>

#include "engine/UpgradeLineManager.h"

namespace KelmorToolSet {

// True when no line of `manager` has a thread running or about to begin.
bool AllLinesIdle(UpgradeLineManager& manager);
// Sleeps until every line of the process's manager is idle, woken by each line as its thread
// ends; true at once when no manager was ever made. Without a deadline it waits as long as
// that takes (ask the lines to stop or disconnect first); with one, false when it passed.
bool WaitUntilAllLinesIdle(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace KelmorToolSet
