/*
 * Starts a child with its output streams on two pipes, gathers both until they close or time runs
 * out, then reaps it for its exit code. SpawnCommand first builds the arrays posix_spawn takes. A
 * single poll loop serves the pipes, the interrupt and the deadline, and Drain tells it when a
 * stream has finished. If no child could be started, the result keeps its default exit code of -1.
 */
#include "RunProcess.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Does one read per call, after poll has reported the pipe. End of file and a read error both mark
// the stream as finished.
void Drain(int fd, std::string& into, bool& open)
{
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    else
        open = false;
}

}  // namespace

SpawnCommand::SpawnCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) : argv_(argv)
{
    // An extra entry replaces the test's own entry of the same name.
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : env)
            replaced = replaced || nameOf(extra) == nameOf(entry);
        // Names are compared up to the "=": an extra "LANG=C" keeps out an inherited "LANG=de".
        if (!replaced)
            environment_.push_back(entry);
    }
    environment_.insert(environment_.end(), env.begin(), env.end());
    // Pointers are taken only now that both string vectors are complete; a later push_back could
    // move the strings and leave them dangling.
    for (auto& a : argv_)
        args_.push_back(&a[0]);
    args_.push_back(nullptr);
    for (auto& e : environment_)
        envs_.push_back(&e[0]);
    envs_.push_back(nullptr);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int timeoutSeconds, int interruptAfterMs)
{
    ProcessResult result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipes' own descriptors out of the program; the copies made on 1 and
    // 2 do not inherit the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    const SpawnCommand command(argv, env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, command.Program(), &actions, nullptr, command.Args(), command.Env());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    const auto begun = std::chrono::steady_clock::now();
    const auto deadline = begun + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true, errOpen = true;
    // A negative delay counts as already interrupted, so no SIGINT is sent.
    bool interrupted = interruptAfterMs < 0;
    while (outOpen || errOpen) {
        if (!interrupted && std::chrono::steady_clock::now() - begun >= std::chrono::milliseconds(interruptAfterMs)) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        // poll skips a descriptor of -1, so a finished stream no longer wakes the loop. The 50 ms
        // limit brings it back to the two time checks when the child is quiet.
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, 50) <= 0)
            continue;
        // Any event counts, because a hang-up without data must also reach Drain for the stream to
        // be marked finished.
        if (fds[0].revents)
            Drain(outPipe[0], result.out, outOpen);
        if (fds[1].revents)
            Drain(errPipe[0], result.err, errOpen);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace testsupport
