/*
 * Passes events between threads through one process-wide deque under a mutex. QueueLineEvent
 * appends, TakeLineEvent waits and removes from the front, and WakeEventLoop sets a flag that ends
 * a wait with no event.
 */
#include "EventQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace upgradectl {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<LineEvent> events;
    bool wakeRequested = false;
};

Queue& TheQueue()
{
    // Never destroyed: line threads and the interrupt watcher may still queue or wake while
    // the process exits.
    static Queue* const queue = new Queue;
    return *queue;
}

}  // namespace

void QueueLineEvent(int32_t line, int32_t code, int32_t value)
{
    Queue& queue = TheQueue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.events.push_back({line, code, value, std::chrono::steady_clock::now()});
    }
    queue.ready.notify_one();
}

bool TakeLineEvent(LineEvent& event, std::chrono::milliseconds wait)
{
    Queue& queue = TheQueue();
    std::unique_lock<std::mutex> lock(queue.mutex);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The condition is tested before sleeping too, so a wake or event that came earlier is not
    // lost.
    queue.ready.wait_until(lock, deadline, [&] { return !queue.events.empty() || queue.wakeRequested; });
    if (queue.events.empty()) {
        // Events go before a wake: with two queued and a wake pending, two calls return true and
        // the third returns false at once.
        queue.wakeRequested = false;
        return false;
    }
    event = queue.events.front();
    queue.events.pop_front();
    return true;
}

void WakeEventLoop()
{
    Queue& queue = TheQueue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.wakeRequested = true;
    }
    queue.ready.notify_all();
}

}  // namespace upgradectl
