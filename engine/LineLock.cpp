#include "LineLock.h"

namespace KelmorToolSet {

std::mutex& LineMutex()
{
    // Never destroyed: a detached line thread may still release it while the process exits.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& LineIdleChanged()
{
    static std::condition_variable* const changed = new std::condition_variable;
    return *changed;
}

}  // namespace KelmorToolSet
