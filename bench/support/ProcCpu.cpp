/*
 * Turns a stat file under /proc into CPU seconds: both public functions only build a path, and the
 * shared reader adds up two tick counts.
 */
#include "ProcCpu.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bench {

namespace {

// Fields 14 and 15 (utime, stime) of a stat file, after the command's closing parenthesis.
double CpuSecondsIn(const std::string& path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A command name may itself hold spaces and parentheses, so the last one ends it. An
    // unreadable file gives empty text and ends in the throw.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        throw std::runtime_error("cannot read " + path);
    // Skipping ") " makes the first word field 3, where the loop's index starts.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    // Ticks to seconds: at 100 ticks per second, 200 + 50 become 2.5.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double ProcessCpuSeconds(pid_t pid)
{
    return CpuSecondsIn("/proc/" + std::to_string(pid) + "/stat");
}

double ThreadCpuSeconds(pid_t pid, pid_t tid)
{
    return CpuSecondsIn("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

}  // namespace bench
