/*
 * Spawns a program with posix_spawn and follows its end by polling waitpid. Running collects the
 * exit status, WaitForExit loops over it, and the destructor asks it before killing, so a process
 * already reaped is not signalled.
 */
#include "ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/RunProcess.h"

namespace apptest {

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& logPath)
{
    const testsupport::SpawnCommand command(argv, env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of descriptor 1: the actions run in order, and errors share the log
    // through a copy of that descriptor.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, command.Program(), &actions, nullptr, command.Args(), command.Env()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProgram::~ChildProgram()
{
    if (Running()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool ChildProgram::Running()
{
    if (pid_ <= 0 || status_)
        return false;
    int status = 0;
    // Without blocking, waitpid gives 0 while the child still runs.
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    // Exit code 3 is kept as 3, an end by SIGKILL as -9. Once set, waitpid is not called again.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
}

std::optional<int> ChildProgram::WaitForExit(std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

}  // namespace apptest
