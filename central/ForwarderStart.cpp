#include "ForwarderStart.h"

#include "CentralUrl.h"

namespace KelmorToolSet {

std::unique_ptr<Forwarder> StartForwarder(const std::string& storePath, const std::string& chosenUrl)
{
    const std::string url = CentralUrlOrEnvironment(chosenUrl);
    if (url.empty())
        return nullptr;
    return std::make_unique<Forwarder>(storePath, url);
}

}  // namespace KelmorToolSet
