#pragma once
// Records line events from every line thread for the tests to wait on. Record() is the
// EventCallback the tests hand to lines; on EventText it takes the line's text at once, as a
// front end would, so each recorded text event carries what arrived before it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

constexpr std::chrono::seconds kDeadline{20};

struct RecordedEvent {
    int32_t line = 0;
    int32_t code = 0;
    int32_t value = 0;
    std::string text;  // EventText only
    std::chrono::steady_clock::time_point at;
};

class EventLog {
public:
    static EventLog& Instance();
    static void Record(int32_t line, int32_t code, int32_t value);

    void Clear();
    std::vector<RecordedEvent> Events() const;
    // The codes recorded for `line`, in order.
    std::vector<int32_t> Codes(int32_t line) const;
    // Waits until `count` events with `code` were recorded for `line`; false at the deadline.
    bool WaitFor(int32_t line, int32_t code, std::size_t count = 1,
                 std::chrono::steady_clock::duration timeout = kDeadline) const;
    std::size_t Count(int32_t line, int32_t code) const;

private:
    std::size_t CountLocked(int32_t line, int32_t code) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

}  // namespace enginetest
