/*
 * Reads CPU use from the operating system, for the process through getrusage and for the calling
 * thread through clock_gettime, and converts it to nanoseconds. The readings are running totals,
 * so a cost is a later reading minus an earlier one.
 */
#include "CpuTime.h"

#include <sys/resource.h>
#include <time.h>

namespace bench {

namespace {

// 2 s and 500000 us become 2500000000 ns.
std::chrono::nanoseconds FromTimeval(const timeval& value)
{
    return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
}

}  // namespace

ProcessCpu ProcessCpu::operator-(const ProcessCpu& earlier) const
{
    ProcessCpu span;
    span.user = user - earlier.user;
    span.system = system - earlier.system;
    span.voluntarySwitches = voluntarySwitches - earlier.voluntarySwitches;
    span.involuntarySwitches = involuntarySwitches - earlier.involuntarySwitches;
    return span;
}

ProcessCpu ThisProcessCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    ProcessCpu cpu;
    cpu.user = FromTimeval(usage.ru_utime);
    cpu.system = FromTimeval(usage.ru_stime);
    cpu.voluntarySwitches = usage.ru_nvcsw;
    cpu.involuntarySwitches = usage.ru_nivcsw;
    return cpu;
}

// Two readings can be subtracted only if the same thread took both.
std::chrono::nanoseconds ThisThreadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double Seconds(std::chrono::nanoseconds span)
{
    return std::chrono::duration<double>(span).count();
}

}  // namespace bench
