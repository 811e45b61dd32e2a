// main's argv is in the machine's ANSI code page (GBK on a Chinese system), which cannot
// hold every file name: the UTF-16 command line is split by the system's own rules instead.
#include "../ProgramArguments.h"

#include <windows.h>
#include <shellapi.h>

#include "upgradefile/win32/WideText.h"

namespace upgradectl {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr || count != argc) {
        for (int i = 0; i < argc; ++i)
            arguments.emplace_back(argv[i] ? argv[i] : "");
    } else {
        for (int i = 0; i < count; ++i)
            arguments.push_back(KelmorToolSet::win32::WideToUtf8(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace upgradectl
