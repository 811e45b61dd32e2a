#pragma once
// A port in memory for the line-thread target: it plays a receiver's bytes to the line
// thread, with gaps of empty reads where the script asks, and hands every write to a check.
// Used by the line thread alone; the hooks run on that thread.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/Comm.h"
#include "upgradefile/ByteBuffer.h"

namespace fuzzing {

class MemoryComm : public KelmorToolSet::Comm {
public:
    struct Hooks {
        std::function<void()> opened;
        // Before each read: how many reads came before, and whether the bytes are used up.
        std::function<void(std::size_t reads, bool drained)> beforeRead;
        std::function<void(const void* bytes, std::size_t count)> written;
    };

    MemoryComm(KelmorToolSet::ByteBuffer bytes, unsigned gapEvery, unsigned gapLength, Hooks hooks);

    bool Open() override;
    int Write(const void* bytes, std::size_t count) override;
    std::size_t Read(void* buffer, std::size_t count) override;
    bool IsSilent() const override { return shortReads_ > kSilentAfter; }
    void ResetSilence() override { shortReads_ = 0; }
    void Close() override { open_ = false; }
    bool SetBaudRate(int32_t) override { return true; }

    bool IsOpen() const { return open_; }

private:
    static constexpr int32_t kSilentAfter = 20;

    bool InGap();

    KelmorToolSet::ByteBuffer bytes_;
    std::size_t next_ = 0;
    unsigned gapEvery_;
    unsigned gapLength_;
    unsigned gapLeft_ = 0;
    unsigned readsSinceGap_ = 0;
    std::size_t reads_ = 0;
    int32_t shortReads_ = 0;
    bool open_ = false;
    Hooks hooks_;
};

}  // namespace fuzzing
