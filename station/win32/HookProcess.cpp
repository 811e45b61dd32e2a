// CreateProcess with no shell: the command line is built so the hook's runtime reads back
// exactly its arguments. The hook runs in a job object, so that ending it at its time limit
// (or once it has ended) ends everything it started too.
#include "station/HookProcess.h"

#include <algorithm>
#include <cwctype>
#include <thread>

#include <windows.h>

#include "packaging/win32/CommandLine.h"
#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

namespace {

using Clock = std::chrono::steady_clock;
using win32::Utf8ToWide;
using win32::WideToUtf8;

constexpr std::size_t kFirstLineLimit = 1024;

std::string SystemWords(DWORD error)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = text ? WideToUtf8(text) : "error " + std::to_string(error);
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
        words.pop_back();
    return words;
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A bare name is looked for on PATH (never in the current folder), with ".exe" when it has
// no extension.
std::wstring Located(const std::string& name)
{
    const std::wstring wide = Utf8ToWide(name);
    if (wide.find_first_of(L"\\/:") != std::wstring::npos)
        return wide;
    const bool hasExtension = wide.find(L'.') != std::wstring::npos;
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L';', start), path.size());
        if (end > start) {
            const std::wstring dir = path.substr(start, end - start) + L"\\";
            for (const std::wstring& candidate : {dir + wide, dir + wide + L".exe"})
                if ((hasExtension || candidate.size() > dir.size() + wide.size()) && IsFile(candidate))
                    return candidate;
        }
        start = end + 1;
    }
    return std::wstring();
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Names on Windows are the same whatever their case.
bool Withheld(const std::wstring& name, const HookCommand& command)
{
    const std::wstring upper = Upper(name);
    for (const std::string& rule : command.withheld) {
        const std::wstring wide = Upper(Utf8ToWide(rule));
        if (!wide.empty() && wide.back() == L'*' ? upper.rfind(wide.substr(0, wide.size() - 1), 0) == 0 : upper == wide)
            return true;
    }
    for (const auto& set : command.environment)
        if (Upper(Utf8ToWide(set.first)) == upper)
            return true;
    return false;
}

std::wstring EnvironmentBlock(const HookCommand& command)
{
    std::wstring block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            // Entries such as "=C:=C:\x" name a drive's folder: kept as they are.
            const std::size_t equals = text.find(L'=', 1);
            if (!Withheld(text.substr(0, equals), command))
                block += text + L'\0';
        }
        FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : command.environment) {
        std::string clean = value;
        clean.erase(std::remove(clean.begin(), clean.end(), '\0'), clean.end());
        block += Utf8ToWide(name) + L"=" + Utf8ToWide(clean) + L'\0';
    }
    return block + L'\0';
}

HookOutcome CannotStart(const std::string& why)
{
    HookOutcome outcome;
    outcome.kind = HookOutcome::Kind::CannotStart;
    outcome.error = why;
    return outcome;
}

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }
    HANDLE* Put() { Close(); return &handle_; }
    void Close()
    {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

void WriteAll(HANDLE pipe, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        DWORD sent = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1 << 16));
        if (!WriteFile(pipe, text.data() + written, chunk, &sent, nullptr))
            return;  // the hook closed its input: it wants no more
        written += sent;
    }
}

std::string ReadFirstLine(HANDLE pipe)
{
    std::string line;
    bool ended = false;
    char bytes[4096];
    DWORD got = 0;
    while (ReadFile(pipe, bytes, sizeof bytes, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got && !ended; ++i) {
            if (bytes[i] == '\n')
                ended = !line.empty();
            else if (bytes[i] != '\r' && line.size() < kFirstLineLimit)
                line += bytes[i];
        }
    }
    return line;
}

}  // namespace

HookOutcome RunHook(const HookCommand& command)
{
    const auto started = Clock::now();
    if (command.argv.empty())
        return CannotStart("no program named");
    const std::wstring program = Located(command.argv.front());
    if (program.empty())
        return CannotStart(command.argv.front() + ": not found on PATH");
    std::wstring line = win32::CommandLine(command.argv);
    std::wstring environment = EnvironmentBlock(command);

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle inputRead, inputWrite, errorRead, errorWrite;
    if (!CreatePipe(inputRead.Put(), inputWrite.Put(), &inherited, 0) ||
        !CreatePipe(errorRead.Put(), errorWrite.Put(), &inherited, 0))
        return CannotStart(SystemWords(GetLastError()));
    // Our ends stay ours.
    SetHandleInformation(inputWrite.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errorRead.Get(), HANDLE_FLAG_INHERIT, 0);
    Handle null(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                            nullptr));
    Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job.Get() || !SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return CannotStart(SystemWords(GetLastError()));

    // Only the three handles are handed on, never a serial port or a store of ours.
    HANDLE handed[] = {inputRead.Get(), null.Get(), errorWrite.Get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr, nullptr))
        return CannotStart(SystemWords(GetLastError()));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inputRead.Get();
    startup.StartupInfo.hStdOutput = null.Get();
    startup.StartupInfo.hStdError = errorWrite.Get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                                            EXTENDED_STARTUPINFO_PRESENT,
                                        environment.data(), nullptr, &startup.StartupInfo, &process);
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!created)
        return CannotStart(WideToUtf8(program) + ": " + SystemWords(createError));
    Handle processHandle(process.hProcess), threadHandle(process.hThread);
    AssignProcessToJobObject(job.Get(), process.hProcess);
    ResumeThread(process.hThread);
    inputRead.Close();
    errorWrite.Close();
    null.Close();

    std::string firstLine;
    std::thread writer([&] {
        WriteAll(inputWrite.Get(), command.input);
        inputWrite.Close();
    });
    std::thread reader([&] { firstLine = ReadFirstLine(errorRead.Get()); });
    HookOutcome outcome;
    const DWORD limit = static_cast<DWORD>(std::max<long long>(0, command.timeLimit.count()));
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
        outcome.kind = HookOutcome::Kind::TimedOut;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        outcome.kind = HookOutcome::Kind::Exited;
        outcome.exitCode = static_cast<int>(code);
    }
    // The hook and whatever it left running: their ends of the pipes close with them.
    TerminateJobObject(job.Get(), 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    writer.join();
    reader.join();
    outcome.firstLine = firstLine;
    outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return outcome;
}

}  // namespace KelmorToolSet
