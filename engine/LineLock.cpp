#include "LineLock.h"

namespace KelmorToolSet {

std::mutex& LineMutex()
{
    // Never destroyed: a detached line thread may still release it while the process exits.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

}  // namespace KelmorToolSet
