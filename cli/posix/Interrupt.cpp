// SIGINT and SIGTERM reach the loop through a self-pipe: the handler writes one byte, a
// watcher thread blocked on the pipe's far end calls `wake`. Nothing polls.
#include "../Interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace upgradectl {

namespace {

std::atomic<bool> interrupted{false};
std::atomic<unsigned> interruptions{0};
std::atomic<bool> terminated{false};
int pipeEnds[2] = {-1, -1};

void OnSignal(int number)
{
    const int saved = errno;
    if (number == SIGTERM)
        terminated.store(true);
    interrupted.store(true);
    interruptions.fetch_add(1);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void Watch(void (*wake)())
{
    char bytes[16];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], bytes, sizeof bytes);
        if (got > 0)
            wake();
        else if (got == 0 || errno != EINTR)
            return;
    }
}

}  // namespace

void InstallInterruptHandler(void (*wake)())
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    // The handler must never block on a full pipe; one byte per request is plenty.
    fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    std::thread(Watch, wake).detach();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
