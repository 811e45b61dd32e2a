// Windows has no such socket: the Task Scheduler starts the station and asks nothing of it.
#include "../ServiceNotify.h"

namespace upgradectl {

bool ServiceManagerListens()
{
    return false;
}

void NotifyReady(const std::string&) {}

void NotifyStatus(const std::string&) {}

void NotifyStopping() {}

}  // namespace upgradectl
