#include "EventQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace upgradectl {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<LineEvent> events;
};

Queue& TheQueue()
{
    static Queue queue;
    return queue;
}

// A signal handler may not take the mutex; the loop polls this flag between short waits.
std::atomic<bool> wakeRequested{false};

}  // namespace

void QueueLineEvent(int32_t line, int32_t code, int32_t value)
{
    Queue& queue = TheQueue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.events.push_back({line, code, value});
    }
    queue.ready.notify_one();
}

bool TakeLineEvent(LineEvent& event, std::chrono::milliseconds wait)
{
    Queue& queue = TheQueue();
    std::unique_lock<std::mutex> lock(queue.mutex);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Short slices so a wake request from a signal handler is seen promptly.
    while (queue.events.empty()) {
        if (wakeRequested.exchange(false))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        queue.ready.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
    }
    event = queue.events.front();
    queue.events.pop_front();
    return true;
}

void WakeEventLoop()
{
    wakeRequested.store(true);
}

}  // namespace upgradectl
