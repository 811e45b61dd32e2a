/*
 * Follows the line thread's writes as a small state machine held in last_: a block must be
 * followed by its CRC in the very next write, while header frames and blocks may otherwise come in
 * any order. Offer collects the header frames and payloads that are acceptable, Check classifies
 * each write against them, and the Confirm methods compare an event with the state the latest
 * write left. A mismatch ends in Fail, which aborts the process.
 */
#include "WriteChecker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/FrameCodec.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/Rs232Header.h"

using namespace KelmorToolSet;
using namespace KelmorToolSet::Rs232Layout;

namespace fuzzing {

void WriteChecker::Offer(const UpgradeBuf_ID& entry)
{
    // An image shorter than a whole file header has nothing the PC may send.
    if (entry.Image.size() < kHeaderSize)
        return;
    const ByteBuffer header = entry.Image.substr(0, kHeaderInfoSize);
    headerFrames_.push_back(BuildFrame(HeaderForced, header));
    headerFrames_.push_back(BuildFrame(HeaderNormal, header));
    // An image of exactly kHeaderSize bytes is still recorded, with an empty payload.
    payloads_.push_back(entry.Image.substr(kHeaderSize));
}

void WriteChecker::Check(const void* bytes, std::size_t count)
{
    ++writes_;
    const ByteBuffer written(static_cast<const char*>(bytes), count);
    // This comes before the other tests because the CRC's four bytes could also occur inside a
    // payload and would then pass for a new block.
    if (last_ == Last::Block) {
        ByteBuffer crc;
        AppendBigEndian32(crc, Crc32(lastBlock_.data(), lastBlock_.size()));
        if (written != crc)
            Fail("a block was not followed by its CRC");
        last_ = Last::Crc;
        return;
    }
    if (IsHeaderFrame(written)) {
        last_ = Last::Header;
        return;
    }
    if (!IsInSomePayload(written))
        Fail("wrote " + std::to_string(count) + " bytes that are neither a header frame nor a block of an image");
    last_ = Last::Block;
    lastBlock_ = written;
}

void WriteChecker::ConfirmHeaderSent() const
{
    if (last_ != Last::Header)
        Fail("EventConnectionEstablished without a header frame just sent");
}

void WriteChecker::ConfirmBlockSent(uint32_t offset) const
{
    if (last_ != Last::Crc)
        Fail("EventBlockSent without a block and its CRC just sent");
    // The subtraction is reached only when offset lies within the payload, so it cannot wrap. A
    // block whose bytes occur at several offsets is accepted at each of them.
    for (const ByteBuffer& payload : payloads_)
        if (offset <= payload.size() && lastBlock_.size() <= payload.size() - offset &&
            payload.compare(offset, lastBlock_.size(), lastBlock_) == 0)
            return;
    Fail("EventBlockSent with offset " + std::to_string(offset) + " for a block not at that offset");
}

void WriteChecker::Finish() const
{
    if (last_ == Last::Block)
        Fail("the run ended on a block without its CRC");
}

bool WriteChecker::IsHeaderFrame(const ByteBuffer& written) const
{
    return std::find(headerFrames_.begin(), headerFrames_.end(), written) != headerFrames_.end();
}

bool WriteChecker::IsInSomePayload(const ByteBuffer& written) const
{
    for (const ByteBuffer& payload : payloads_)
        if (payload.find(written) != ByteBuffer::npos)
            return true;
    return false;
}

void WriteChecker::Fail(const std::string& what) const
{
    std::fprintf(stderr, "fuzz_line: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzzing
