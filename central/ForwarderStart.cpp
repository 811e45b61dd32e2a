/*
 * Resolves the address first, so an empty one returns null before any thread exists; callers test
 * the pointer before using it.
 */
#include "ForwarderStart.h"

#include "CentralUrl.h"

namespace KelmorToolSet {

std::unique_ptr<Forwarder> StartForwarder(const std::string& storePath, const CentralAddress& chosen)
{
    const std::string url = CentralUrlOrEnvironment(chosen.url);
    if (url.empty())
        return nullptr;
    return std::make_unique<Forwarder>(storePath, CentralAddress(url, chosen.insecureAllowed));
}

}  // namespace KelmorToolSet
