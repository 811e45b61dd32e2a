#pragma once
// A child process of the soak: started in a process group of its own, so that a Ctrl-C at the
// terminal reaches only the soak, which then ends its children in order. Output goes to a
// file. Killed outright and reaped if still running when the object goes. One thread owns an
// object; Pid() may be read from any thread.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace soak {

class SoakProcess {
public:
    // `argv[0]` is a path. Throws std::runtime_error when it cannot start.
    SoakProcess(const std::vector<std::string>& argv, const std::string& outputPath);
    ~SoakProcess();
    SoakProcess(const SoakProcess&) = delete;
    SoakProcess& operator=(const SoakProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal);
    // Waits until it ends or `limit` passes: its exit code (-1 when a signal ended it), or
    // nothing when it still runs.
    std::optional<int> WaitFor(std::chrono::milliseconds limit);
    // Sends `signal`, waits up to `grace`, then kills it outright. Its exit code, -1 for a signal.
    int End(int signal, std::chrono::milliseconds grace);
    std::string Output() const;

private:
    std::atomic<pid_t> pid_{-1};
    bool ended_ = false;
    int status_ = 0;
    std::string outputPath_;
};

}  // namespace soak
