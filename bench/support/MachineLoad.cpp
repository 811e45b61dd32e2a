/*
 * Joins the first three words of /proc/loadavg with the core count; if they cannot be read, the
 * load becomes "unknown" and the cores still follow.
 */
#include "MachineLoad.h"

#include <fstream>
#include <thread>

namespace bench {

std::string MachineLoad()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    std::string text = file >> one >> five >> fifteen ? "load average " + one + " " + five + " " + fifteen + " (1, 5, 15 min)"
                                                      : "load average unknown";
    return text + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores";
}

}  // namespace bench
