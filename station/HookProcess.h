#pragma once
// Running one hook: a program the factory names, started without a shell, with facts in its
// environment and a document on its standard input, ended (with everything it started) when
// it overruns its time. Its standard output goes nowhere; its error output is read as it
// comes, so neither can fill a pipe and hold it, and only the first line is kept. The
// platform's file (posix/HookProcess.cpp, win32/HookProcess.cpp) implements it.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace KelmorToolSet {

struct HookCommand {
    // The program (a path, or a bare name looked for on PATH) and its arguments.
    std::vector<std::string> argv;
    // Set for the hook on top of the program's own environment; values are passed as data.
    std::vector<std::pair<std::string, std::string>> environment;
    // Names of the program's own environment the hook does not get (exact, or a prefix
    // ending in '*').
    std::vector<std::string> withheld;
    std::string input;  // written to its standard input, which is then closed
    std::chrono::milliseconds timeLimit{10000};
};

struct HookOutcome {
    enum class Kind {
        Exited,       // ran to its end; exitCode holds its status
        Signalled,    // ended by a signal it did not expect; signal holds it
        TimedOut,     // still running at its time limit: it and what it started were ended
        CannotStart,  // never ran; error holds the system's words
    };
    Kind kind = Kind::CannotStart;
    int exitCode = 0;
    int signal = 0;
    std::string error;      // CannotStart's reason
    std::string firstLine;  // the first line the hook wrote to its error output, at most 1 KiB
    std::chrono::milliseconds duration{0};
};

// Runs `command` and waits until it ends or its time limit passes; what it started that is
// still running when it ends is ended too. Blocks the calling thread (never a line's).
HookOutcome RunHook(const HookCommand& command);

}  // namespace KelmorToolSet
