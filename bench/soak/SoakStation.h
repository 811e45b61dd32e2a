#pragma once
// `upgradectl station` as the soak's child, run after run: the fault thread kills a run and
// starts the next; every run is remembered with whether the soak killed it, so that the
// checks can tell an `interrupted` row of a killed run from one nobody explains.
// Thread-safe: the fault thread, the sampler and the main thread all use it.
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "soak/SoakProcess.h"

namespace soak {

struct StationRun {
    pid_t pid = -1;
    int killedBy = 0;   // the signal the soak killed it with; 0: not killed
    int exitCode = 0;   // -1 when a signal ended it
    std::string outputPath;
};

class SoakStation {
public:
    // `argv` is the whole command line, upgradectl's path first; each run writes its output
    // to `folder`/station-N.out.
    SoakStation(std::vector<std::string> argv, std::string folder);
    ~SoakStation();

    // Starts a run when none is running. Throws std::runtime_error when it cannot start.
    void Start();
    // Kills the current run with `signal` (SIGTERM waits its grace, then SIGKILL follows).
    void Kill(int signal);
    // Ends the current run as an operator would (Ctrl-C); its exit code (130 expected).
    int Stop();
    // The current run's pid; -1 between runs.
    pid_t CurrentPid() const;
    // Whether the current run ended by itself (it should not).
    bool CurrentEnded();
    std::vector<StationRun> Runs() const;

private:
    int EndCurrent(int signal, bool killed);

    mutable std::mutex mutex_;
    std::vector<std::string> argv_;
    std::string folder_;
    std::unique_ptr<SoakProcess> current_;
    std::vector<StationRun> runs_;
};

}  // namespace soak
