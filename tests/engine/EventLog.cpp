/*
 * Collects events from several threads in one list behind a mutex and lets a test block until an
 * expected number has come. Record runs on the thread that raises the event, appends it and wakes
 * the waiters, while WaitFor recounts the list each time it wakes. Events recorded before the wait
 * began therefore count too, back to the last Clear.
 */
#include "EventLog.h"

#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"

namespace enginetest {

EventLog& EventLog::Instance()
{
    static EventLog log;
    return log;
}

void EventLog::Record(int32_t line, int32_t code, int32_t value)
{
    RecordedEvent event{line, code, value, {}, std::chrono::steady_clock::now()};
    // The text is taken before the log's mutex is locked, so no engine call runs while other
    // threads wait for the log.
    if (code == KelmorToolSet::EventText)
        if (auto upgradeLine = KelmorToolSet::GetLineManager().Line(line))
            event.text = upgradeLine->TakeText();
    EventLog& log = Instance();
    {
        std::lock_guard<std::mutex> guard(log.mutex_);
        log.events_.push_back(std::move(event));
    }
    log.changed_.notify_all();
}

void EventLog::Clear()
{
    std::lock_guard<std::mutex> guard(mutex_);
    events_.clear();
}

std::vector<RecordedEvent> EventLog::Events() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}

std::vector<int32_t> EventLog::Codes(int32_t line) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<int32_t> codes;
    for (const RecordedEvent& event : events_)
        if (event.line == line)
            codes.push_back(event.code);
    return codes;
}

std::size_t EventLog::CountLocked(int32_t line, int32_t code) const
{
    std::size_t count = 0;
    for (const RecordedEvent& event : events_)
        if (event.line == line && event.code == code)
            ++count;
    return count;
}

std::size_t EventLog::Count(int32_t line, int32_t code) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return CountLocked(line, code);
}

bool EventLog::WaitFor(int32_t line, int32_t code, std::size_t count,
                       std::chrono::steady_clock::duration timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ already held, so it calls CountLocked; Count would lock the
    // same non-recursive mutex again.
    return changed_.wait_for(lock, timeout, [&] { return CountLocked(line, code) >= count; });
}

}  // namespace enginetest
