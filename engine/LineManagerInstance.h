#pragma once
// The one line manager of the process. Built on first use from DiscoverPorts() unless a
// front end (or a test) installed its own before.
#include <memory>

#include "engine/UpgradeLineManager.h"

namespace KelmorToolSet {

// Any thread. The reference stays valid until another manager is installed.
UpgradeLineManager& GetLineManager();
// Makes `manager` the process's manager. Refused (false, nothing changed) while a manager
// is in place and one of its lines still has a thread; so a test may install a fresh one
// once every line of the last is idle.
bool InstallLineManager(std::shared_ptr<UpgradeLineManager> manager);
// The manager in place, or empty when none has been built or installed yet.
std::shared_ptr<UpgradeLineManager> CurrentLineManager();

}  // namespace KelmorToolSet
