// Ctrl-C, Ctrl-Break and closing the console window. Windows runs a console control handler
// on a thread of its own, an ordinary thread, so it may call `wake` directly.
#include "../Interrupt.h"

#include <atomic>
#include <windows.h>

namespace upgradectl {

namespace {

std::atomic<bool> interrupted{false};
std::atomic<unsigned> interruptions{0};
std::atomic<void (*)()> wakeLoop{nullptr};

BOOL WINAPI OnControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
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

}  // namespace upgradectl
