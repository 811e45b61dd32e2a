#pragma once
// How long the engine waits on a port, the same for every kind of port (local serial
// devices, network ports): the protocol, the automatic start and the station count on it.
#include <chrono>
#include <cstdint>
#include <limits>

namespace KelmorToolSet {

// A Read gives the receiver three waits of about 100 ms each to deliver what it asked for.
constexpr auto kReadAttemptPeriod = std::chrono::milliseconds(100);
constexpr int kReadAttempts = 3;
// A write gives up after 10 ms per byte plus five seconds.
constexpr auto kWritePerByte = std::chrono::milliseconds(10);
constexpr auto kWriteConstant = std::chrono::milliseconds(5000);

// Silence is reported from the 21st consecutive short read on (about 6 s of a quiet line).
class SilenceCount {
public:
    static constexpr int32_t kSilentAfter = 20;

    // One Read: `full` when it brought all that was asked for.
    void Note(bool full)
    {
        if (full)
            shortReads_ = 0;
        else if (shortReads_ < std::numeric_limits<int32_t>::max())
            ++shortReads_;
    }
    bool IsSilent() const { return shortReads_ > kSilentAfter; }
    void Reset() { shortReads_ = 0; }

private:
    int32_t shortReads_ = 0;
};

}  // namespace KelmorToolSet
