/*
 * Holds the flag in an atomic, so threads can set and read it without a mutex.
 */
#include "ForceUpgrade.h"

#include <atomic>

namespace KelmorToolSet {

namespace {
std::atomic<bool> forceUpgrade{true};
}

void SetForceUpgrade(bool forced)
{
    forceUpgrade.store(forced);
}

bool GetForceUpgrade()
{
    return forceUpgrade.load();
}

}  // namespace KelmorToolSet
