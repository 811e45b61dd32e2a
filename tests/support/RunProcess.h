#pragma once
// Runs a real program as a child process and collects what it printed and its exit code.
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;       // -1 when it did not end normally
    std::string out;         // standard output
    std::string err;         // standard error
};

// A command line and an environment (the test's own, where extra "NAME=value" entries replace
// or add entries) in the
// form posix_spawn takes; the pointers stay valid while the object lives.
class SpawnCommand {
public:
    SpawnCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    SpawnCommand(const SpawnCommand&) = delete;
    SpawnCommand& operator=(const SpawnCommand&) = delete;
    const char* Program() const { return argv_[0].c_str(); }
    char* const* Args() const { return args_.data(); }
    char* const* Env() const { return envs_.data(); }

private:
    std::vector<std::string> argv_, environment_;
    std::vector<char*> args_, envs_;
};

// Runs `argv` (argv[0] a path) with extra environment entries ("NAME=value"), waiting at
// most `timeoutSeconds` before killing it. With `interruptAfterMs` >= 0 the child gets
// SIGINT that long after it started (as from Ctrl-C).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         int timeoutSeconds = 120, int interruptAfterMs = -1);

}  // namespace testsupport
