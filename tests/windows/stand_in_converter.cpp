// A stand-in for an external converter, started by the tests through CreateProcessW.
//   NAME key.bin -f           the key converter's call: writes block2.txt from key.bin
//   NAME echo FILE TEXT       writes TEXT (as received) into FILE
//   NAME exit N               ends with status N
//   NAME spawn-and-hang FILE  starts a hanging copy of itself, writes its process id into FILE, hangs
//   NAME hang                 waits two minutes
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>
#include <shellapi.h>

namespace {

constexpr DWORD kHangMs = 120000;

int WriteKeyOutput()
{
    std::ifstream key("key.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(key)), std::istreambuf_iterator<char>());
    std::ofstream out("block2.txt", std::ios::binary);
    out << "stand-in key of " << bytes.size() << " bytes\n";
    return key && out ? 0 : 3;
}

int SpawnAndHang(const std::string& pidFile)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"stand-in hang";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return 4;
    std::ofstream(pidFile) << child.dwProcessId << "\n";
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    Sleep(kHangMs);
    return 0;
}

// The arguments as UTF-8, read from the UTF-16 command line: main's argv is in the ANSI code
// page and would lose what the tests send.
std::vector<std::string> Arguments()
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide && i < count; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], length, nullptr, nullptr);
        text.resize(text.size() - 1);
        arguments.push_back(text);
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace

int main()
{
    const std::vector<std::string> args = Arguments();
    const std::size_t argc = args.size();
    const std::string mode = argc > 1 ? args[1] : "";
    if (mode == "key.bin")
        return WriteKeyOutput();
    if (mode == "echo" && argc == 4) {
        std::ofstream(args[2], std::ios::binary) << args[3];
        return 0;
    }
    if (mode == "exit" && argc == 3)
        return std::atoi(args[2].c_str());
    if (mode == "spawn-and-hang" && argc == 3)
        return SpawnAndHang(args[2]);
    if (mode == "hang") {
        Sleep(kHangMs);
        return 0;
    }
    return 2;
}
