#pragma once
// The check of everything the line thread writes to a receiver. The PC may only send the
// header frame of an offered image, or a block of an offered image's payload followed at once
// by the block's CRC; anything else, and any event that does not match what was written,
// aborts with a description. Used on one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "upgradefile/ByteBuffer.h"
#include "upgradefile/UpgradeBuf_ID.h"

namespace fuzzing {

class WriteChecker {
public:
    // From now on the entry's bytes may be sent (an offer is never withdrawn within a run).
    void Offer(const KelmorToolSet::UpgradeBuf_ID& entry);
    // One write of the line thread.
    void Check(const void* bytes, std::size_t count);
    // EventConnectionEstablished: the last write was a header frame.
    void ConfirmHeaderSent() const;
    // EventBlockSent: the last block with its CRC is the payload's bytes at `offset`.
    void ConfirmBlockSent(uint32_t offset) const;
    // The run ended: no block went without its CRC.
    void Finish() const;

    std::size_t Writes() const { return writes_; }

private:
    enum class Last { Nothing, Header, Block, Crc };

    bool IsHeaderFrame(const KelmorToolSet::ByteBuffer& written) const;
    bool IsInSomePayload(const KelmorToolSet::ByteBuffer& written) const;
    [[noreturn]] void Fail(const std::string& what) const;

    std::vector<KelmorToolSet::ByteBuffer> headerFrames_;  // both types for every offer
    std::vector<KelmorToolSet::ByteBuffer> payloads_;      // of offers with a whole header
    Last last_ = Last::Nothing;
    KelmorToolSet::ByteBuffer lastBlock_;
    std::size_t writes_ = 0;
};

}  // namespace fuzzing
