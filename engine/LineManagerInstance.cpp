#include "LineManagerInstance.h"

#include <mutex>

#include "engine/IdleLines.h"
#include "engine/PCCOMLineManager.h"
#include "engine/PortDiscovery.h"

namespace KelmorToolSet {

namespace {

// Built on first use rather than by a static constructor, so nothing depends on the order
// in which translation units start; never destroyed, for threads still running at exit.
struct Instance {
    std::mutex mutex;
    std::shared_ptr<UpgradeLineManager> manager;
};

Instance& TheInstance()
{
    static Instance* const instance = new Instance;
    return *instance;
}

}  // namespace

UpgradeLineManager& GetLineManager()
{
    Instance& instance = TheInstance();
    std::lock_guard<std::mutex> guard(instance.mutex);
    if (!instance.manager)
        instance.manager = std::make_shared<PCCOMLineManager>(DiscoverPorts());
    return *instance.manager;
}

bool InstallLineManager(std::shared_ptr<UpgradeLineManager> manager)
{
    if (!manager)
        return false;
    Instance& instance = TheInstance();
    std::shared_ptr<UpgradeLineManager> previous;
    {
        std::lock_guard<std::mutex> guard(instance.mutex);
        if (instance.manager && !AllLinesIdle(*instance.manager))
            return false;
        previous = std::move(instance.manager);
        instance.manager = std::move(manager);
    }
    return true;  // `previous` is released here, outside the lock
}

std::shared_ptr<UpgradeLineManager> CurrentLineManager()
{
    Instance& instance = TheInstance();
    std::lock_guard<std::mutex> guard(instance.mutex);
    return instance.manager;
}

}  // namespace KelmorToolSet
