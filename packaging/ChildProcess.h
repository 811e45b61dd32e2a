#pragma once
// Starting an external program without a shell and waiting for it, bounded. The platform's
// file (posix/ChildProcess.cpp) implements it; callers see only this.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace KelmorToolSet {

struct ChildOutcome {
    enum class Kind {
        Exited,       // ran to its end; exitCode holds its status
        Signalled,    // ended by a signal it did not expect; signal holds it
        TimedOut,     // still running at the deadline, so it was ended
        Canceled,     // asked to stop while it ran, so it was ended
        CannotStart,  // never ran (or could not be waited for); error holds the error number
    };
    Kind kind = Kind::CannotStart;
    int exitCode = 0;
    int signal = 0;
    int error = 0;
};

// The executable file `name` in the first of `firstDirs` that holds one (an empty entry is
// the current folder), else in the first PATH directory that does; empty when there is none.
// Always an absolute path.
std::string FindProgram(const std::string& name, const std::vector<std::string>& firstDirs);

// Runs `program` with `args` (args[0] is the name it is given) in `workingDir`, hidden: no
// terminal of its own, input from and output to the null device. Waits until it ends or
// `timeout` passes, or until `cancel` (when given; set from any thread) reads true; then ends
// it and everything it started. Called on any thread; blocks.
ChildOutcome RunHidden(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingDir, std::chrono::milliseconds timeout,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace KelmorToolSet
