#include "AddFile.h"

#include <iostream>

#include "TextFields.h"

namespace upgradectl {

KelmorToolSet::AddResult AddFileOrSayWhy(KelmorToolSet::UpgradeList& list, const std::string& path)
{
    const KelmorToolSet::AddResult result = KelmorToolSet::AddUpgradeFile(list, path);
    if (result.Added())
        return result;
    if (result.HasMessage())
        std::cerr << "upgradectl: " << result.caption << ": " << MessageText(result.message) << "\n";
    else
        std::cerr << "upgradectl: " << PrintablePath(path) << ": the package holds no entries\n";
    return result;
}

}  // namespace upgradectl
