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

// Runs `argv` (argv[0] a path) with extra environment entries ("NAME=value"), waiting at
// most `timeoutSeconds` before killing it. With `interruptAfterMs` >= 0 the child gets
// SIGINT that long after it started (as from Ctrl-C).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         int timeoutSeconds = 120, int interruptAfterMs = -1);

}  // namespace testsupport
