// CreateProcessW with a quoted argument vector (no shell), started suspended inside a job
// object: at the time-out ending the job ends the converter and everything it started, and
// closing the job's last handle does the same should this process die first.
#include <algorithm>
#include "packaging/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <windows.h>

#include "packaging/win32/CommandLine.h"
#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace fs = std::filesystem;

namespace {

// The shared layer reads ChildOutcome::error as an errno value; the few ways a start fails
// are told in those terms.
int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH: return ENOEXEC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EINVAL;
    }
}

bool IsFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// `name` in `dir`, as given or as a program file (.exe) when it names none.
std::string ProgramIn(const fs::path& dir, const std::string& name)
{
    const fs::path plain = dir / fs::u8path(name);
    if (!plain.has_extension()) {
        fs::path withExe = plain;
        withExe += ".exe";
        if (IsFile(withExe))
            return fs::absolute(withExe).lexically_normal().u8string();
    }
    return IsFile(plain) && plain.extension() == ".exe" ? fs::absolute(plain).lexically_normal().u8string()
                                                         : std::string();
}

// Empty PATH entries are skipped: they would mean the current directory.
std::string FindOnPath(const std::string& name)
{
    const wchar_t* path = _wgetenv(L"PATH");
    if (!path)
        return std::string();
    const std::string dirs = win32::WideToUtf8(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(';', start);
        if (end == std::string::npos)
            end = dirs.size();
        if (end > start) {
            const std::string found = ProgramIn(fs::u8path(dirs.substr(start, end - start)), name);
            if (!found.empty())
                return found;
        }
        start = end + 1;
    }
    return std::string();
}

// A job whose processes all end when its last handle closes.
HANDLE MakeJob()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The null device, inheritable, for the child's three standard streams.
HANDLE OpenNullDevice()
{
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

ChildOutcome CannotStart(DWORD error)
{
    ChildOutcome outcome;
    outcome.kind = ChildOutcome::Kind::CannotStart;
    outcome.error = ErrnoOf(error);
    return outcome;
}

// A cancel request is looked at this often while the converter runs.
constexpr auto kCancelCheckPeriod = std::chrono::milliseconds(100);

ChildOutcome WaitBounded(HANDLE process, HANDLE job, std::chrono::milliseconds timeout, const std::atomic<bool>* cancel)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    ChildOutcome outcome;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const auto slice = cancel ? std::min(left, std::chrono::milliseconds(kCancelCheckPeriod)) : left;
        const DWORD waitMs = slice.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(slice.count(), INFINITE - 1));
        if (WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            outcome.kind = ChildOutcome::Kind::Exited;
            outcome.exitCode = static_cast<int>(code);
            return outcome;
        }
        const bool canceled = cancel && cancel->load();
        if (canceled || Clock::now() >= deadline) {
            outcome.kind = canceled ? ChildOutcome::Kind::Canceled : ChildOutcome::Kind::TimedOut;
            break;
        }
    }
    TerminateJobObject(job, 1);
    WaitForSingleObject(process, INFINITE);
    return outcome;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::vector<std::string>& firstDirs)
{
    for (const std::string& dir : firstDirs) {
        const std::string found = ProgramIn(dir.empty() ? fs::path(".") : fs::u8path(dir), name);
        if (!found.empty())
            return found;
    }
    return FindOnPath(name);
}

ChildOutcome RunHidden(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingDir, std::chrono::milliseconds timeout,
                       const std::atomic<bool>* cancel)
{
    HANDLE job = MakeJob();
    HANDLE null = OpenNullDevice();
    if (!job || null == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (job)
            CloseHandle(job);
        if (null != INVALID_HANDLE_VALUE)
            CloseHandle(null);
        return CannotStart(error);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
    PROCESS_INFORMATION started{};
    std::wstring commandLine = win32::CommandLine(args);
    const std::wstring directory = win32::Utf8ToWide(workingDir.empty() ? "." : workingDir);
    const BOOL ok = CreateProcessW(win32::Utf8ToWide(program).c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                   CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                   directory.c_str(), &startup, &started);
    const DWORD startError = GetLastError();
    CloseHandle(null);
    if (!ok) {
        CloseHandle(job);
        return CannotStart(startError);
    }
    // Placed in the job before its first instruction, so nothing it starts escapes the job.
    AssignProcessToJobObject(job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    const ChildOutcome outcome = WaitBounded(started.hProcess, job, timeout, cancel);
    CloseHandle(started.hProcess);
    CloseHandle(job);
    return outcome;
}

}  // namespace KelmorToolSet
