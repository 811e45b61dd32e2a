#pragma once
// How fast a line's transfer goes and how long it has left, from the offsets of the blocks
// the receiver asks for. Receivers may ask in any order, so the figure follows the bytes
// asked for, not the highest offset. Used on the front end's thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace KelmorToolSet {

class TransferRate {
public:
    using Clock = std::chrono::steady_clock;

    // A new transfer of `total` payload bytes begins (forgets the last one).
    void Begin(uint64_t total, Clock::time_point now);
    // A block at `offset` was sent.
    void OnBlock(uint32_t offset, Clock::time_point now);
    // Bytes a second over the last few seconds; empty until two blocks were seen.
    std::optional<double> BytesPerSecond() const;
    // The time the rest would take at that rate; empty without a rate.
    std::optional<std::chrono::seconds> TimeLeft() const;

private:
    struct Sample {
        Clock::time_point at;
        uint64_t done;
    };
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    std::optional<uint32_t> lastOffset_;
    uint32_t blockSize_ = 0;
    std::deque<Sample> window_;
};

}  // namespace KelmorToolSet
