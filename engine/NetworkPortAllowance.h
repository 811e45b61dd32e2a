#pragma once
// How much a network port may take from its server: a few times what its line's rate carries,
// so that a device server that floods the port (data or Telnet commands, at whatever speed
// the network gives) costs the line's thread little, and TCP holds the rest back at the
// server. A bucket that fills at that rate up to one burst; every receive takes from it. A
// real line never runs dry: it delivers a quarter of the rate at most. Arithmetic only: the
// caller gives the time. One thread uses an object.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace KelmorToolSet {

class NetworkPortAllowance {
public:
    using Clock = std::chrono::steady_clock;
    // The allowance is this many times what the line carries (8-N-1: ten bits a byte) at its
    // rate, and never less than at 115200 baud.
    static constexpr int kLineMultiple = 4;
    static constexpr int32_t kSlowestRate = 115200;
    // What may come at once: a server's buffer handed over in one piece.
    static constexpr std::size_t kBurst = 16 * 1024;

    // Full: a new connection may take a burst at once.
    NetworkPortAllowance(int32_t baudRate, Clock::time_point now);

    // The rate changed; what is left stays.
    void SetRate(int32_t baudRate);
    // Bytes that may be taken at `now`.
    std::size_t Available(Clock::time_point now);
    // `count` bytes were taken (no more than Available said).
    void Take(std::size_t count);
    // When `wanted` bytes (at most kBurst) will be there.
    Clock::time_point WhenAvailable(std::size_t wanted, Clock::time_point now);

    // Bytes a second.
    double Rate() const { return bytesPerSecond_; }

private:
    void Fill(Clock::time_point now);

    double bytesPerSecond_;
    double bytes_;
    Clock::time_point filledAt_;
};

}  // namespace KelmorToolSet
