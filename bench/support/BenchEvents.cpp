/*
 * Gathers event counts, block times and thread CPU readings per line in one static table, written
 * by line threads and read by the bench thread. Block events take a short path of atomic stores
 * with no lock and no wake-up; the other events raise their count under waitMutex and wake
 * WaitForEvent. A run goes ResetEvents, then KeepBlockTimes if times are wanted, since the reset
 * empties the slots, then the lines, then the readers.
 */
#include "BenchEvents.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "CpuTime.h"
#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"

namespace bench {

using namespace KelmorToolSet;

namespace {

constexpr int kCodes = 32;

struct LineRecord {
    std::array<std::atomic<uint32_t>, kCodes> counts{};
    std::atomic<int64_t> firstBlock{0};
    std::atomic<int64_t> lastBlock{0};
    std::atomic<int64_t> cpuAtConnect{0};
    std::atomic<int64_t> cpuAtOk{0};
    // Sized before the line runs and written by the line's one thread; the count publishes
    // each slot to the reader.
    std::vector<int64_t> blockTimes;
    std::atomic<std::size_t> blockTimesKept{0};
};

std::array<LineRecord, kMaxLines> records;
// Waiters sleep on this; block events, the frequent ones, wake nobody: the bench waits for
// milestones only.
std::mutex waitMutex;
std::condition_variable changed;

bool Valid(int32_t line, int32_t code)
{
    return line >= 0 && line < kMaxLines && code >= 0 && code < kCodes;
}

int64_t Now()
{
    return Clock::now().time_since_epoch().count();
}

// The receiver's commentary is not wanted here; taking it keeps the line's text from growing.
void DropText(int32_t line)
{
    if (const auto upgradeLine = GetLineManager().Line(line))
        upgradeLine->TakeText();
}

}  // namespace

void RecordEvent(int32_t line, int32_t code, int32_t)
{
    if (!Valid(line, code))
        return;
    LineRecord& record = records[static_cast<std::size_t>(line)];
    switch (code) {
    case EventBlockSent: {
        const int64_t now = Now();
        int64_t none = 0;
        // Succeeds only while the field is still 0, so blocks at ticks 500 and 700 leave
        // firstBlock at 500 and lastBlock at 700.
        record.firstBlock.compare_exchange_strong(none, now);
        record.lastBlock = now;
        const std::size_t slot = record.blockTimesKept.load(std::memory_order_relaxed);
        // With the slots full, or none sized, the time is not kept but the block still counts.
        if (slot < record.blockTimes.size()) {
            record.blockTimes[slot] = now;
            record.blockTimesKept.store(slot + 1, std::memory_order_release);
        }
        ++record.counts[EventBlockSent];
        return;
    }
    case EventConnected:
        // Reads the calling thread's clock, so it has to run on the line's own thread. Stored
        // before the count rises, so a waiter that sees the event finds the reading.
        record.cpuAtConnect = ThisThreadCpu().count();
        break;
    case EventUpgradeOk:
        record.cpuAtOk = ThisThreadCpu().count();
        break;
    case EventText:
        DropText(line);
        break;
    default:
        break;
    }
    {
        // Without the mutex the count could rise between a waiter's check and its sleep, and the
        // wake-up would be lost.
        std::lock_guard<std::mutex> guard(waitMutex);
        ++record.counts[static_cast<std::size_t>(code)];
    }
    changed.notify_all();
}

void ResetEvents()
{
    std::lock_guard<std::mutex> guard(waitMutex);
    for (LineRecord& record : records) {
        for (auto& count : record.counts)
            count = 0;
        record.firstBlock = 0;
        record.lastBlock = 0;
        record.cpuAtConnect = 0;
        record.cpuAtOk = 0;
        record.blockTimes.clear();
        record.blockTimesKept = 0;
    }
}

uint32_t EventCount(int32_t line, int32_t code)
{
    return Valid(line, code) ? records[static_cast<std::size_t>(line)].counts[static_cast<std::size_t>(code)].load()
                             : 0;
}

bool WaitForEvent(int32_t line, int32_t code, uint32_t count, std::chrono::milliseconds timeout)
{
    if (!Valid(line, code))
        return false;
    std::unique_lock<std::mutex> lock(waitMutex);
    // Counts run from the last reset, not from this call, so a total already reached returns at
    // once.
    return changed.wait_for(lock, timeout, [&] { return EventCount(line, code) >= count; });
}

Clock::time_point FirstBlockAt(int32_t line)
{
    // A line out of range throws std::out_of_range here, unlike in EventCount. Before the first
    // block the result is the clock's epoch.
    return Clock::time_point(Clock::duration(records.at(static_cast<std::size_t>(line)).firstBlock.load()));
}

Clock::time_point LastBlockAt(int32_t line)
{
    return Clock::time_point(Clock::duration(records.at(static_cast<std::size_t>(line)).lastBlock.load()));
}

std::chrono::nanoseconds LineThreadCpu(int32_t line)
{
    const LineRecord& record = records.at(static_cast<std::size_t>(line));
    return std::chrono::nanoseconds(record.cpuAtOk.load() - record.cpuAtConnect.load());
}

void KeepBlockTimes(int32_t line, std::size_t capacity)
{
    LineRecord& record = records.at(static_cast<std::size_t>(line));
    record.blockTimes.assign(capacity, 0);
    record.blockTimesKept = 0;
}

std::vector<Clock::time_point> BlockTimes(int32_t line)
{
    const LineRecord& record = records.at(static_cast<std::size_t>(line));
    std::vector<Clock::time_point> times;
    const std::size_t kept = record.blockTimesKept.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < kept; ++i)
        times.push_back(Clock::time_point(Clock::duration(record.blockTimes[i])));
    return times;
}

}  // namespace bench
