#pragma once
// Another process's (or one of its threads') CPU time, as /proc counts it: user and system
// seconds from /proc/PID/stat or /proc/PID/task/TID/stat.
#include <sys/types.h>

namespace bench {

// Throws std::runtime_error when the process or thread is gone.
double ProcessCpuSeconds(pid_t pid);
double ThreadCpuSeconds(pid_t pid, pid_t tid);

}  // namespace bench
