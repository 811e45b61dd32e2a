#pragma once
// Whether a manager's lines have all ended their threads: what a front end waits for before
// it ends the process or replaces the manager.
#include "engine/UpgradeLineManager.h"

namespace KelmorToolSet {

// True when no line of `manager` has a thread running or about to begin.
bool AllLinesIdle(UpgradeLineManager& manager);
// Waits, checking every few tens of milliseconds, until every line of the process's manager
// is idle; returns at once when no manager was ever made. Has no time limit of its own: ask
// the lines to stop or disconnect first.
void WaitUntilAllLinesIdle();

}  // namespace KelmorToolSet
