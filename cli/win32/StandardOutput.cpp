// A console that takes virtual-terminal sequences gets the live bars; an older console, a
// pipe or a file gets plain lines. The console is also told that our text is UTF-8.
#include "../StandardOutput.h"

#include <windows.h>

namespace upgradectl {

bool StandardOutputIsTerminal()
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || output == nullptr || !GetConsoleMode(output, &mode))
        return false;
    SetConsoleOutputCP(CP_UTF8);
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace upgradectl
