#pragma once
// Line events cross from the line threads to upgradectl's own loop through this queue,
// as they cross to the window through the toolkit's event queue.
#include <chrono>
#include <cstdint>

namespace upgradectl {

struct LineEvent {
    int32_t line = 0;
    int32_t code = 0;
    int32_t value = 0;
    // When the line's thread raised it: what the record keeps, however late it is taken.
    std::chrono::steady_clock::time_point at{};
};

// The EventCallback handed to every line: called on line threads, stamps the event with the
// time, queues it and returns.
void QueueLineEvent(int32_t line, int32_t code, int32_t value);
// Takes the oldest event; false when none came within `wait`.
bool TakeLineEvent(LineEvent& event, std::chrono::milliseconds wait);
// Wakes a waiting TakeLineEvent early (for Ctrl-C), once. Takes the queue's lock: call it
// from a thread, never from a signal handler.
void WakeEventLoop();

}  // namespace upgradectl
