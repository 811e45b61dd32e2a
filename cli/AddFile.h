#pragma once
// The add sequence as every upgradectl command runs it: the file or package into `list`,
// or one line on standard error naming the file and why it did not load.
#include <string>

#include "upgradefile/AddUpgradeFile.h"

namespace upgradectl {

// The add sequence's result; when nothing was added the reason has been printed.
KelmorToolSet::AddResult AddFileOrSayWhy(KelmorToolSet::UpgradeList& list, const std::string& path);

}  // namespace upgradectl
