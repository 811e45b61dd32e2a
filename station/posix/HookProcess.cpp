// fork and exec rather than posix_spawn: the child must leave the terminal's session for a
// process group of its own (ended as a whole) and keep no descriptor of ours.
#include "station/HookProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace KelmorToolSet {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFirstLineLimit = 1024;
// Without a process descriptor to wait on, how often the hook is looked at.
constexpr int kLookPeriodMs = 50;

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Empty PATH entries would mean the current folder: they are skipped.
std::string Located(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (end > start) {
            const std::string candidate = (fs::path(dirs.substr(start, end - start)) / name).string();
            if (IsExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

bool Withheld(const std::string& name, const HookCommand& command)
{
    for (const std::string& rule : command.withheld) {
        if (!rule.empty() && rule.back() == '*' ? name.rfind(rule.substr(0, rule.size() - 1), 0) == 0 : name == rule)
            return true;
    }
    for (const auto& set : command.environment)
        if (set.first == name)
            return true;
    return false;
}

// A value holds no NUL: what a receiver sent cannot cut the environment short.
std::string WithoutNul(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

std::vector<std::string> EnvironmentOf(const HookCommand& command)
{
    std::vector<std::string> entries;
    for (char** each = environ; each && *each; ++each) {
        const std::string entry = *each;
        if (!Withheld(entry.substr(0, entry.find('=')), command))
            entries.push_back(entry);
    }
    for (const auto& [name, value] : command.environment)
        entries.push_back(name + "=" + WithoutNul(value));
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void ExitWithError(int reportFd, int error)
{
    while (write(reportFd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// After fork: async-signal-safe calls only.
[[noreturn]] void RunChild(const std::string& program, char* const* argv, char* const* envp, int input, int errors,
                           int reportFd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    setsid();  // a process group of its own, ended as a whole
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(input, 0) < 0 || dup2(null, 1) < 0 || dup2(errors, 2) < 0)
        ExitWithError(reportFd, errno);
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != reportFd)
                fcntl(fd, F_SETFD, FD_CLOEXEC);
    execve(program.c_str(), argv, envp);
    ExitWithError(reportFd, errno);
}

int ReadStartError(int reportFd)
{
    int error = 0;
    ssize_t got;
    do {
        got = read(reportFd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// The hook's standard input and error output, served without ever blocking on either.
class HookPipes {
public:
    HookPipes(int input, int errors, std::string text) : input_(input), errors_(errors), text_(std::move(text))
    {
        fcntl(input_, F_SETFL, O_NONBLOCK);
        fcntl(errors_, F_SETFL, O_NONBLOCK);
        if (text_.empty())
            CloseInput();
    }
    ~HookPipes()
    {
        CloseInput();
        if (errors_ >= 0)
            close(errors_);
    }

    // Waits up to `waitMs` for either pipe (or `process`, a descriptor readable once the hook
    // ended; -1: none) and serves what is ready.
    void Serve(int process, int waitMs)
    {
        pollfd fds[3];
        nfds_t count = 0;
        if (input_ >= 0)
            fds[count++] = {input_, POLLOUT, 0};
        if (errors_ >= 0)
            fds[count++] = {errors_, POLLIN, 0};
        if (process >= 0)
            fds[count++] = {process, POLLIN, 0};
        if (poll(fds, count, waitMs) <= 0)
            return;
        WriteInput();
        ReadErrors();
    }
    // What is left in the error pipe now, without waiting.
    void Drain() { ReadErrors(); }
    std::string FirstLine() const { return firstLine_; }

private:
    void CloseInput()
    {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
    }
    void WriteInput()
    {
        while (input_ >= 0 && written_ < text_.size()) {
            const ssize_t sent = write(input_, text_.data() + written_, text_.size() - written_);
            if (sent > 0) {
                written_ += static_cast<std::size_t>(sent);
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else {
                if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return;
                break;  // the hook closed its input: it wants no more
            }
        }
        CloseInput();
    }
    void ReadErrors()
    {
        char bytes[4096];
        while (errors_ >= 0) {
            const ssize_t got = read(errors_, bytes, sizeof bytes);
            if (got > 0) {
                Keep(bytes, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return;
                close(errors_);
                errors_ = -1;
            }
        }
    }
    void Keep(const char* bytes, std::size_t size)
    {
        // Blank lines before it are passed over; a carriage return is no part of it.
        for (std::size_t i = 0; i < size && !lineEnded_; ++i) {
            if (bytes[i] == '\n')
                lineEnded_ = !firstLine_.empty();
            else if (bytes[i] != '\r' && firstLine_.size() < kFirstLineLimit)
                firstLine_ += bytes[i];
        }
    }

    int input_;
    int errors_;
    std::string text_;
    std::size_t written_ = 0;
    std::string firstLine_;
    bool lineEnded_ = false;
};

// The hook's status once it has ended, left to reap: its group can still be ended by its id.
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void EndGroupAndReap(pid_t pid, HookOutcome& outcome)
{
    kill(-pid, SIGKILL);  // whatever the hook started and left behind, in its group
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (outcome.kind == HookOutcome::Kind::TimedOut)
        return;
    if (WIFEXITED(status)) {
        outcome.kind = HookOutcome::Kind::Exited;
        outcome.exitCode = WEXITSTATUS(status);
    } else {
        outcome.kind = HookOutcome::Kind::Signalled;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
}

void Supervise(pid_t pid, HookPipes& pipes, const HookCommand& command, HookOutcome& outcome)
{
    const auto deadline = Clock::now() + command.timeLimit;
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        if (HasEnded(pid))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            outcome.kind = HookOutcome::Kind::TimedOut;
            kill(pid, SIGKILL);
            break;
        }
        const int cap = process >= 0 ? 1000 : kLookPeriodMs;
        pipes.Serve(process, static_cast<int>(std::min<long long>(left, cap)));
    }
    if (process >= 0)
        close(process);
    EndGroupAndReap(pid, outcome);
    pipes.Drain();
}

// Writing to a hook that stopped reading must give an error here, not end the station.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &before_);
    }
    ~PipeSignalHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

private:
    sigset_t before_;
};

HookOutcome CannotStart(const std::string& why)
{
    HookOutcome outcome;
    outcome.kind = HookOutcome::Kind::CannotStart;
    outcome.error = why;
    return outcome;
}

}  // namespace

HookOutcome RunHook(const HookCommand& command)
{
    const auto started = Clock::now();
    if (command.argv.empty())
        return CannotStart("no program named");
    const std::string program = Located(command.argv.front());
    if (program.empty())
        return CannotStart(command.argv.front() + ": not found on PATH");
    std::vector<std::string> args = command.argv;
    std::vector<std::string> environment = EnvironmentOf(command);
    const std::vector<char*> argv = Pointers(args);
    const std::vector<char*> envp = Pointers(environment);

    PipeSignalHeld held;
    int input[2], errors[2], report[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return CannotStart(std::strerror(errno));
    if (pipe2(errors, O_CLOEXEC) != 0) {
        const int error = errno;
        close(input[0]);
        close(input[1]);
        return CannotStart(std::strerror(error));
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int fd : {input[0], input[1], errors[0], errors[1]})
            close(fd);
        return CannotStart(std::strerror(error));
    }
    const pid_t pid = fork();
    if (pid == 0)
        RunChild(program, argv.data(), envp.data(), input[0], errors[1], report[1]);
    const int forkError = errno;
    for (int fd : {input[0], errors[1], report[1]})
        close(fd);
    HookPipes pipes(input[1], errors[0], command.input);
    HookOutcome outcome;
    const int startError = pid < 0 ? forkError : ReadStartError(report[0]);
    close(report[0]);
    if (startError != 0) {
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        return CannotStart(program + ": " + std::strerror(startError));
    }
    Supervise(pid, pipes, command, outcome);
    outcome.firstLine = pipes.FirstLine();
    outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return outcome;
}

}  // namespace KelmorToolSet
