#pragma once
// A real program started in the background, for tests that act on it while it runs (signal
// it, kill it outright) rather than wait for it to end. Its standard output and error go to
// files the test reads. Killed outright if still running when the object goes.
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts `argv` (argv[0] a path) with extra environment entries ("NAME=value"), writing
    // its output to `outputPath` (standard output and error together) and reading its input
    // from `inputPath`. Throws std::runtime_error when it cannot start.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& outputPath, const std::string& inputPath = "/dev/null");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int signal);
    // Its process id while it runs (for reading /proc); -1 once it has been waited for.
    int Pid() const { return pid_; }
    // Waits at most `timeoutSeconds` for it to end, then kills it outright. Its exit code, or
    // -1 when it did not end by itself (a signal, the time-out).
    int Wait(int timeoutSeconds);
    // What it printed so far.
    std::string Output() const;

private:
    int pid_ = -1;
    std::string outputPath_;
};

}  // namespace testsupport
