/*
 * Turns a receiver's requests into pieces of an image entry, checking sizes before any byte is
 * touched. The decoders read big-endian fields from a payload; the decoded BlockRequest then goes
 * to LocateBlock, which checks it against the image. On false the output arguments keep their old
 * values.
 */
#include "ImageAnswers.h"

#include "engine/FrameCodec.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Rs232Header.h"

namespace KelmorToolSet {

namespace {

constexpr std::size_t kDataRequestSize = 6;
constexpr std::size_t kWriteProgressSize = 4;

const unsigned char* Bytes(const ByteBuffer& buffer)
{
    return reinterpret_cast<const unsigned char*>(buffer.data());
}

bool HasWholeHeader(const UpgradeBuf_ID* entry)
{
    return entry != nullptr && entry->Image.size() >= Rs232Layout::kHeaderSize;
}

}  // namespace

bool BuildHeaderAnswer(const UpgradeBuf_ID* entry, bool forced, ByteBuffer& frame)
{
    if (!HasWholeHeader(entry))
        return false;
    frame = BuildFrame(forced ? HeaderForced : HeaderNormal, entry->Image.substr(0, Rs232Layout::kHeaderInfoSize));
    return true;
}

bool DecodeDataRequest(const ByteBuffer& payload, BlockRequest& request)
{
    if (payload.size() < kDataRequestSize)
        return false;
    request.Length = LoadBigEndian16(Bytes(payload));
    // The offset follows the two length bytes: 01 00 00 00 02 00 asks for 256 bytes at offset 512.
    // Bytes after the sixth are ignored.
    request.Offset = LoadBigEndian32(Bytes(payload) + 2);
    return true;
}

bool LocateBlock(const UpgradeBuf_ID* entry, const BlockRequest& request, const char*& block)
{
    if (!HasWholeHeader(entry))
        return false;
    // In 64 bits: offset + length must not wrap around past the end of the image.
    const uint64_t end = uint64_t{Rs232Layout::kHeaderSize} + request.Offset + request.Length;
    if (end > entry->Image.size())
        return false;
    // Points into the entry's own image, without a copy, so it holds only while that image is
    // neither changed nor freed.
    block = entry->Image.data() + Rs232Layout::kHeaderSize + request.Offset;
    return true;
}

bool DecodeWriteProgress(const ByteBuffer& payload, int32_t& percent)
{
    if (payload.size() < kWriteProgressSize)
        return false;
    percent = Bytes(payload)[kWriteProgressSize - 1];
    return true;
}

}  // namespace KelmorToolSet
