#pragma once
// The receiver's end of a serial line over a file descriptor it does not own: every read
// and write waits a bounded time, a hang-up reads as Closed, and with a baud rate set the
// bytes take as long as on an 8-N-1 wire in both directions. Used by one thread; the stop
// flag it watches may be set from any thread (or a signal handler).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "upgradefile/ByteBuffer.h"

namespace sim {

enum class IoStatus { Ok, TimedOut, Closed, Stopped };

class SerialLine {
public:
    using Clock = std::chrono::steady_clock;

    // Puts fd into non-blocking mode for the line's life and restores its flags afterwards.
    // paceBaud 0: unpaced. `stop` must outlive the line.
    SerialLine(int fd, unsigned paceBaud, const std::atomic<bool>& stop);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // All bytes, or TimedOut when the line takes none for several seconds.
    IoStatus Write(const KelmorToolSet::ByteBuffer& bytes);
    // One byte, waiting until `deadline` at most.
    IoStatus ReadByte(unsigned char& byte, Clock::time_point deadline);
    // Exactly `count` bytes appended to `out`; TimedOut when none came for `gap`.
    IoStatus ReadExact(std::size_t count, KelmorToolSet::ByteBuffer& out, Clock::duration gap);
    // Throws input away until the line has been quiet for `quiet`, `limit` at most.
    IoStatus Discard(Clock::duration quiet, Clock::duration limit);
    // Bytes taken from the line so far (discarded ones included).
    uint64_t BytesRead() const { return bytesRead_; }

private:
    struct Arrival {
        std::size_t end;           // in received_: the chunk's bytes end here
        Clock::time_point doneAt;  // when its last byte has crossed the wire
    };

    // Waits until `until`, or with `forData` until a byte is in reach, reading what comes
    // in meanwhile so that every chunk is timed from the moment it showed up.
    IoStatus WaitFor(Clock::time_point until, bool forData);
    void Gather();
    std::size_t InReach();
    void Compact();
    IoStatus WaitWritable(Clock::time_point deadline);
    IoStatus WriteNow(const char* bytes, std::size_t count);
    Clock::duration WireTime(std::size_t bytes) const;

    int fd_;
    int savedFlags_;
    unsigned paceBaud_;
    const std::atomic<bool>& stop_;
    bool closed_ = false;
    KelmorToolSet::ByteBuffer received_;  // read from the OS and not yet taken
    std::size_t taken_ = 0;               // of received_, already handed out
    std::size_t arrived_ = 0;             // of received_, done crossing the wire
    std::deque<Arrival> onTheWire_;
    uint64_t bytesRead_ = 0;
    Clock::time_point sendFreeAt_{};     // when our last byte has left on the paced wire
    Clock::time_point receiveFreeAt_{};  // when the last byte read has arrived on the paced wire
};

}  // namespace sim
