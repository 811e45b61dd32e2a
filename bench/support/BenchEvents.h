#pragma once
// What the bench lines report, kept per line in atomics so that recording costs the line
// thread next to nothing. RecordEvent is the EventCallback handed to every bench line; the
// bench's own thread reads and waits.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

constexpr int kMaxLines = 64;

// Called on line threads. Counts every event; timestamps the first and last block sent;
// notes the line thread's CPU clock at EventConnected and EventUpgradeOk; takes the line's
// text on EventText, as a front end would.
void RecordEvent(int32_t line, int32_t code, int32_t value);

// Forgets everything recorded; only while no line thread runs.
void ResetEvents();

uint32_t EventCount(int32_t line, int32_t code);
// Waits until `line` has raised `code` at least `count` times; false when `timeout` passed.
bool WaitForEvent(int32_t line, int32_t code, uint32_t count, std::chrono::milliseconds timeout);

using Clock = std::chrono::steady_clock;
// When the line sent its first and its latest block (EventBlockSent raised).
Clock::time_point FirstBlockAt(int32_t line);
Clock::time_point LastBlockAt(int32_t line);
// CPU time the line's thread used from EventConnected to its latest EventUpgradeOk.
std::chrono::nanoseconds LineThreadCpu(int32_t line);
// Keeps the time of each of the line's first `capacity` blocks; call before the line runs.
void KeepBlockTimes(int32_t line, std::size_t capacity);
// The kept times, in the order the blocks were sent; only once the line is quiet.
std::vector<Clock::time_point> BlockTimes(int32_t line);

}  // namespace bench
