#pragma once
// A serial port in memory whose far end is the test, playing a receiver: it puts bytes on the
// line and reads what the PC sent. The line's thread reads it as it would a device; a read with
// nothing waiting comes back after a moment (a turn of the thread's loop). Silence is told by
// the test's clock: quiet for the engine's gap, reported about every 300 ms of that clock.
// The test may pull the adapter and put it back. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "FakeClock.h"
#include "engine/Comm.h"
#include "upgradefile/ByteBuffer.h"

namespace testsupport {

class ReceiverPort : public KelmorToolSet::Comm {
public:
    explicit ReceiverPort(const FakeClock& clock) : clock_(clock) {}

    // The receiver's end (the test).
    void Send(const KelmorToolSet::ByteBuffer& bytes);
    KelmorToolSet::ByteBuffer TakeWritten();
    void Unplug();
    void PlugIn();
    bool IsOpen() const;
    // How many times the line's thread found nothing to read; with Drained, tells a test that
    // the thread has taken everything sent and come round its loop again.
    uint64_t Turns() const;
    bool Drained() const;
    // Waits (really, at most `limit`) until the port is open and its thread has read
    // everything sent and turned at least twice after that; false when it did not in time.
    bool WaitTaken(std::chrono::milliseconds limit);

    // The line's thread.
    bool Open() override;
    int Write(const void* bytes, std::size_t count) override;
    std::size_t Read(void* buffer, std::size_t count) override;
    bool IsSilent() const override;
    void ResetSilence() override;
    void Close() override;
    bool SetBaudRate(int32_t) override { return true; }
    KelmorToolSet::PortStatus OpenStatus() const override;
    KelmorToolSet::PortStatus LastStatus() const override;

private:
    const FakeClock& clock_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<unsigned char> inbound_;
    KelmorToolSet::ByteBuffer written_;
    bool open_ = false;
    bool plugged_ = true;
    uint64_t turns_ = 0;
    KelmorToolSet::StationClock::Steady::time_point quietSince_{};
    mutable std::optional<KelmorToolSet::StationClock::Steady::time_point> silenceTold_;
    KelmorToolSet::PortStatus openStatus_;
    KelmorToolSet::PortStatus lastStatus_;
};

}  // namespace testsupport
