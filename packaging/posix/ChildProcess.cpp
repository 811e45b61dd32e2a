// fork and exec rather than posix_spawn: the child must change directory, leave the
// terminal's session and keep no descriptor of ours (serial ports included).
#include "packaging/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KelmorToolSet {

namespace fs = std::filesystem;

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path)
{
    std::error_code error;
    const fs::path full = fs::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

// Empty PATH entries would mean the current directory; they are skipped so that a tool
// started from a download folder never runs a converter that happens to lie there.
std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::string();
    const std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        if (end > start) {
            const std::string candidate = (fs::path(dirs.substr(start, end - start)) / name).string();
            if (IsExecutableFile(candidate))
                return Absolute(candidate);
        }
        start = end + 1;
    }
    return std::string();
}

int DescriptorLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536)
        return 65536;
    return static_cast<int>(limit.rlim_cur);
}

// Everything the child needs is prepared before fork: after it only async-signal-safe calls.
struct ExecPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<char*> argv;
    std::string workingDir;
    int descriptorLimit = 0;
};

[[noreturn]] void WriteErrorAndExit(int reportFd, int error)
{
    while (write(reportFd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

[[noreturn]] void RunChild(const ExecPlan& plan, int reportFd)
{
    // A tool started with its standard streams closed got the pipe there; move it clear.
    if (reportFd < 3)
        reportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();  // no controlling terminal, and a process group of its own to end on time-out

    if (chdir(plan.workingDir.c_str()) != 0)
        WriteErrorAndExit(reportFd, errno);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0)
        WriteErrorAndExit(reportFd, errno);
    if (dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
        WriteErrorAndExit(reportFd, errno);
    // Marked close-on-exec rather than closed: the report pipe must live until exec.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < plan.descriptorLimit; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);

    execv(plan.program.c_str(), plan.argv.data());
    WriteErrorAndExit(reportFd, errno);
}

// 0 when exec succeeded (the pipe closed unwritten), else the child's error number.
int ReadStartError(int reportFd)
{
    int error = 0;
    ssize_t got;
    do {
        got = read(reportFd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void Reap(pid_t pid, int& status)
{
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

ChildOutcome FromStatus(int status)
{
    ChildOutcome outcome;
    if (WIFEXITED(status)) {
        outcome.kind = ChildOutcome::Kind::Exited;
        outcome.exitCode = WEXITSTATUS(status);
    } else {
        outcome.kind = ChildOutcome::Kind::Signalled;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return outcome;
}

// Polls with a growing step: converters usually end within milliseconds.
ChildOutcome WaitBounded(pid_t pid, std::chrono::milliseconds timeout, const std::atomic<bool>* cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto step = std::chrono::milliseconds(1);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return FromStatus(status);
        if (done < 0 && errno != EINTR) {
            ChildOutcome lost;
            lost.kind = ChildOutcome::Kind::CannotStart;
            lost.error = errno;
            return lost;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (cancel && cancel->load()))
            break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
        step = std::min(step * 2, std::chrono::milliseconds(50));
    }
    // The whole group: a converter that is a script has children of its own.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    Reap(pid, status);
    ChildOutcome late;
    late.kind = cancel && cancel->load() ? ChildOutcome::Kind::Canceled : ChildOutcome::Kind::TimedOut;
    return late;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::vector<std::string>& firstDirs)
{
    for (const std::string& dir : firstDirs) {
        const std::string beside = (fs::path(dir.empty() ? "." : dir) / name).string();
        if (IsExecutableFile(beside))
            return Absolute(beside);
    }
    return FindOnPath(name);
}

ChildOutcome RunHidden(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingDir, std::chrono::milliseconds timeout,
                       const std::atomic<bool>* cancel)
{
    ExecPlan plan;
    plan.program = program;
    plan.args = args;
    for (std::string& arg : plan.args)
        plan.argv.push_back(arg.data());
    plan.argv.push_back(nullptr);
    plan.workingDir = workingDir.empty() ? "." : workingDir;
    plan.descriptorLimit = DescriptorLimit();

    ChildOutcome outcome;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        outcome.error = errno;
        return outcome;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        outcome.error = errno;
        close(report[0]);
        close(report[1]);
        return outcome;
    }
    if (pid == 0) {
        close(report[0]);
        RunChild(plan, report[1]);
    }
    close(report[1]);
    const int startError = ReadStartError(report[0]);
    close(report[0]);
    if (startError != 0) {
        int status = 0;
        Reap(pid, status);
        outcome.error = startError;
        return outcome;
    }
    return WaitBounded(pid, timeout, cancel);
}

}  // namespace KelmorToolSet
