// Ctrl-C, Ctrl-Break and closing the console window. Windows runs a console control handler
// on a thread of its own, an ordinary thread, so it may call `wake` directly.
#include "../Interrupt.h"

#include <atomic>
#include <windows.h>

namespace upgradectl {

namespace {

std::atomic<bool> interrupted{false};
std::atomic<unsigned> interruptions{0};
std::atomic<bool> terminated{false};
std::atomic<void (*)()> wakeLoop{nullptr};

BOOL WINAPI OnControl(DWORD event)
{
    switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the program a few seconds after these: stop now.
        terminated.store(true);
        [[fallthrough]];
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        interrupted.store(true);
        interruptions.fetch_add(1);
        if (void (*wake)() = wakeLoop.load())
            wake();
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void InstallInterruptHandler(void (*wake)())
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    wakeLoop.store(wake);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Interrupted()
{
    return interrupted.load();
}

unsigned Interruptions()
{
    return interruptions.load();
}

bool TerminationRequested()
{
    return terminated.load();
}

}  // namespace upgradectl
