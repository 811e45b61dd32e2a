/*
 * Routes SIGINT and SIGTERM through one handler to a callback held in an atomic pointer.
 */
#include "sim/StopSignals.h"

#include <atomic>
#include <csignal>

namespace sim {

namespace {

std::atomic<void (*)()> stopCall{nullptr};

void OnSignal(int)
{
    if (void (*stop)() = stopCall.load())
        stop();
}

}  // namespace

void InstallStopHandlers(void (*stop)())
{
    // Stored before the handlers go in, so an early signal already finds it.
    stopCall.store(stop);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void RemoveStopHandlers()
{
    // Defaults come back before the pointer is cleared; otherwise a signal in between would be
    // swallowed.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    stopCall.store(nullptr);
}

}  // namespace sim
