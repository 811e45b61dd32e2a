/*
 * Spawns a program with its streams tied to files, so that a test can signal it, read its output
 * so far and collect its exit code. The process id is the state the methods share: a successful
 * spawn sets it, and a wait resets it to -1, after which signalling does nothing and waiting
 * returns -1. The destructor uses the same wait with no time allowed, which kills and reaps a
 * child still running.
 */
#include "ChildProcess.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

#include "RunProcess.h"

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& outputPath, const std::string& inputPath)
    : outputPath_(outputPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of 1: both streams then share one file offset and do not overwrite each
    // other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const SpawnCommand command(argv, env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, command.Program(), &actions, nullptr, command.Args(), command.Env());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    pid_ = pid;
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0)
        Wait(0);
}

void ChildProcess::Signal(int signal)
{
    if (pid_ > 0)
        kill(pid_, signal);
}

int ChildProcess::Wait(int timeoutSeconds)
{
    if (pid_ <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    pid_t ended = 0;
    // The child is checked before the clock, so even a time-out of 0 collects one that has already
    // ended.
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ended == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status = -1;
    }
    // Once reaped, the id may be given to another process, so it must not be signalled again.
    pid_ = -1;
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildProcess::Output() const
{
    std::ifstream in(outputPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testsupport
