/*
 * Runs the add sequence for a command and reports a failure, but still returns the result, so
 * callers must test Added() themselves.
 */
#include "AddFile.h"

#include <iostream>

#include "upgradefile/FileProblem.h"

namespace upgradectl {

KelmorToolSet::AddResult AddFileOrSayWhy(KelmorToolSet::UpgradeList& list, const std::string& path)
{
    const KelmorToolSet::AddResult result = KelmorToolSet::AddUpgradeFile(list, path);
    if (!result.Added())
        std::cerr << "upgradectl: " << KelmorToolSet::FileProblem(path, result) << "\n";
    return result;
}

}  // namespace upgradectl
