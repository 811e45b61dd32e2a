// A COM name is already the stable name on Windows: the system keeps one adapter's number
// from plug-in to plug-in. There are no link folders to look through.
#include "../StablePortName.h"

namespace KelmorToolSet {

std::string StablePortName(const std::string& name, const std::string& /*linkFolder*/)
{
    return name;
}

}  // namespace KelmorToolSet
