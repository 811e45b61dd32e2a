#pragma once
// A real program started as a child process that runs while the test goes on (a window
// program the test drives from outside); killed and reaped at the latest on destruction.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

class ChildProgram {
public:
    // Starts argv[0] (a path) with the test's environment plus `env` ("NAME=value"); its
    // output and errors go to `logPath`.
    ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& logPath);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // True until the program has ended (and been reaped).
    bool Running();
    // Waits at most `timeout` for the program to end: its exit code, or -signal when a signal
    // ended it; nothing when it still runs.
    std::optional<int> WaitForExit(std::chrono::seconds timeout);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace apptest
