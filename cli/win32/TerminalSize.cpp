// The console's visible width; Windows signals no resize, so every redraw measures again.
#include "../TerminalSize.h"

#include <windows.h>

#include "../TerminalColumnsFallback.h"

namespace upgradectl {

unsigned TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != INVALID_HANDLE_VALUE && output != nullptr && GetConsoleScreenBufferInfo(output, &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0)
            return static_cast<unsigned>(columns);
    }
    return ColumnsFromEnvironment();
}

void WatchTerminalResize() {}

bool TakeTerminalResized()
{
    return false;
}

}  // namespace upgradectl
