/*
 * Runs one child from spawn to reaping. The constructor spawns it, WaitFor polls until it can be
 * reaped, and End sends a signal and builds on WaitFor; the destructor goes through End. Reaping
 * sets ended_, and from then on no method signals the pid, because the kernel may give it to
 * another process.
 */
#include "soak/SoakProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace soak {

SoakProcess::SoakProcess(const std::vector<std::string>& argv, const std::string& outputPath)
    : outputPath_(outputPath)
{
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    // posix_spawn reads the arguments up to this null pointer. The others borrow argv's strings,
    // which outlive the call.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added, so descriptor 1 is already the output file when 2 is
    // made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    pid_ = pid;
}

SoakProcess::~SoakProcess()
{
    if (!ended_)
        End(SIGKILL, std::chrono::milliseconds(0));
}

void SoakProcess::Signal(int signal)
{
    if (!ended_)
        kill(pid_, signal);
}

std::optional<int> SoakProcess::WaitFor(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        const pid_t got = waitpid(pid_, &status_, WNOHANG);
        if (got == pid_ || (got < 0 && errno != EINTR)) {
            ended_ = true;
            break;
        }
        // Checked after waitpid, so a limit of zero still polls once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int SoakProcess::End(int signal, std::chrono::milliseconds grace)
{
    // With ended_ set WaitFor skips its loop and returns the kept status, so the optional holds a
    // value.
    if (ended_)
        return *WaitFor(std::chrono::milliseconds(0));
    kill(pid_, signal);
    if (const auto code = WaitFor(grace))
        return *code;
    kill(pid_, SIGKILL);
    // SIGKILL cannot be refused; the deadline only guards against a process stuck in the kernel.
    if (const auto code = WaitFor(std::chrono::seconds(60)))
        return *code;
    return -1;
}

std::string SoakProcess::Output() const
{
    std::ifstream in(outputPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace soak
