#include "../SystemIdentity.h"

#include <cerrno>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <unistd.h>

namespace KelmorToolSet {

namespace {

// Linux: the boot's id and the process's start time in clock ticks since boot (field 22 of
// /proc/PID/stat). Together they never repeat, unlike a process id. Empty elsewhere, and
// for a process that has ended (a zombie included).
std::string StartMarker(int64_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return {};
    // The command name (field 2) may hold blanks and parentheses: fields resume after the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(line.substr(close + 1));
    std::string state, field;
    fields >> state;
    if (state == "Z" || state == "X")
        return {};
    for (int i = 4; i <= 22 && fields >> field; ++i) {
    }
    std::ifstream bootFile("/proc/sys/kernel/random/boot_id");
    std::string boot;
    std::getline(bootFile, boot);
    return boot + "/" + field;
}

bool ProcessIdExists(int64_t pid)
{
    if (pid <= 0)
        return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

ProcessIdentity ThisProcess()
{
    ProcessIdentity self;
    self.pid = static_cast<int64_t>(getpid());
    self.startMarker = StartMarker(self.pid);
    return self;
}

bool ProcessStillRuns(const ProcessIdentity& process)
{
    if (!ProcessIdExists(process.pid))
        return false;
    if (process.startMarker.empty())
        return true;
    return StartMarker(process.pid) == process.startMarker;
}

}  // namespace KelmorToolSet
