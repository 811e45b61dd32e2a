#pragma once
// CPU clocks for the figures: the whole process (every thread, user and system) and the
// calling thread.
#include <chrono>

namespace bench {

struct ProcessCpu {
    std::chrono::nanoseconds user{0};
    std::chrono::nanoseconds system{0};
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;

    std::chrono::nanoseconds Total() const { return user + system; }
    ProcessCpu operator-(const ProcessCpu& earlier) const;
};

ProcessCpu ThisProcessCpu();
std::chrono::nanoseconds ThisThreadCpu();
// Seconds as a double, for printing.
double Seconds(std::chrono::nanoseconds span);

}  // namespace bench
