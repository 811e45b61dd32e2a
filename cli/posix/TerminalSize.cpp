// The width from the terminal itself; SIGWINCH marks a resize, and the loop, which wakes at
// least every LineWatch::kCheckPeriod, redraws at the new width.
#include "../TerminalSize.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

#include "../TerminalColumnsFallback.h"

namespace upgradectl {

namespace {

std::atomic<bool> resized{false};

void OnResize(int)
{
    resized.store(true);
}

}  // namespace

unsigned TerminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return ColumnsFromEnvironment();
}

void WatchTerminalResize()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

bool TakeTerminalResized()
{
    return resized.exchange(false);
}

}  // namespace upgradectl
