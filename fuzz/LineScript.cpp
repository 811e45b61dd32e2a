/*
 * Turns raw fuzzer bytes into a LineScript. DecodeLineScript reads three control bytes, lets
 * FirstEntry take a raw image if one is asked for, and keeps what is left as the receiver's bytes,
 * so the order of the reads is the input format. SealFrames then works on those remaining bytes
 * alone.
 */
#include "LineScript.h"

#include <memory>

#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/Rs232Header.h"

using namespace KelmorToolSet;

namespace fuzzing {

namespace {

enum Flag : uint8_t {
    kImageKind = 0x03,
    kSeal = 0x04,
    kEndWithStop = 0x08,
    kLaterOffer = 0x10,
    kRateWithOffer = 0x20,
};
enum ImageKind : uint8_t { kEmptyPayload, kSmallPayload, kLargePayload, kRawImage };

constexpr std::size_t kSmallPayloadSize = 300;
constexpr std::size_t kLargePayloadSize = 3000;
constexpr std::size_t kLaterPayloadSize = 500;
// Longer than the 21 empty reads in a row that make the port silent; the ordinary gaps, 8 reads at
// most, stay below that.
constexpr unsigned kSilentGap = 25;
constexpr int32_t kFirstId = 1;
constexpr int32_t kLaterId = 2;

// Reads the input front to back; missing bytes read as 0.
class InputCursor {
public:
    InputCursor(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    ByteBuffer Bytes(std::size_t count)
    {
        // at_ never passes size_, so the subtraction cannot wrap, and a count beyond the end just
        // takes what is left.
        const std::size_t take = count < size_ - at_ ? count : size_ - at_;
        ByteBuffer bytes(reinterpret_cast<const char*>(data_ + at_), take);
        at_ += take;
        return bytes;
    }
    ByteBuffer Rest() { return Bytes(size_ - at_); }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

UpgradeBufPtr FirstEntry(uint8_t kind, InputCursor& input)
{
    switch (kind) {
    case kEmptyPayload: return PatternEntry(0, 1, kFirstId);
    case kSmallPayload: return PatternEntry(kSmallPayloadSize, 1, kFirstId);
    case kLargePayload: return PatternEntry(kLargePayloadSize, 1, kFirstId);
    default: {
        auto entry = std::make_shared<UpgradeBuf_ID>();
        // The inner call reads the length byte first, so a raw image has at most 255 bytes, fewer
        // if the input ends early.
        entry->Image = input.Bytes(input.Byte());
        entry->Id = kFirstId;
        return entry;
    }
    }
}

}  // namespace

UpgradeBufPtr PatternEntry(std::size_t payloadSize, uint8_t seed, int32_t id)
{
    Rs232Header header;
    header.SetHeader("ACME", "BOX", "HW1", "V1.0", "1", "APP", "");
    header.Data.resize(payloadSize);
    // The i / 251 term keeps the pattern from repeating every 256 bytes. With seed 1 the bytes
    // start 1, 8, 15, and byte 251 is (1757 + 1 + 1) & 0xFF = 223.
    for (std::size_t i = 0; i < payloadSize; ++i)
        header.Data[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    auto entry = std::make_shared<UpgradeBuf_ID>();
    entry->Image = header.BuildImage();
    entry->Id = id;
    return entry;
}

LineScript DecodeLineScript(const uint8_t* data, std::size_t size)
{
    InputCursor input(data, size);
    LineScript script;
    const uint8_t flags = input.Byte();
    script.laterOfferAt = std::size_t{input.Byte()} * 4;
    const uint8_t gaps = input.Byte();
    script.gapEvery = gaps & 0x0F;
    // A gap byte of 0x35 gives 4 empty reads after every 5; 0x83 gives 25 after every 3.
    script.gapLength = (gaps & 0x80) != 0 ? kSilentGap : 1u + ((gaps >> 4) & 0x07);
    script.endWithStop = (flags & kEndWithStop) != 0;
    script.rateWithOffer = (flags & kRateWithOffer) != 0;
    script.offers.push_back(FirstEntry(flags & kImageKind, input));
    if ((flags & kLaterOffer) != 0)
        script.offers.push_back(PatternEntry(kLaterPayloadSize, 9, kLaterId));
    script.receiverBytes = input.Rest();
    if ((flags & kSeal) != 0)
        SealFrames(script.receiverBytes);
    return script;
}

void SealFrames(ByteBuffer& bytes)
{
    constexpr unsigned char kStart = 0x02;
    constexpr std::size_t kCrcSize = 4;
    std::size_t at = 0;
    while (at + 1 < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != kStart) {
            ++at;
            continue;
        }
        const std::size_t length = static_cast<unsigned char>(bytes[at + 1]);
        // The start byte, the length byte and L + 1 more. For L = 5 the frame has 8 bytes: the CRC
        // covers the one at at + 2, fills at + 3 to at + 6, and the last byte stays as it came.
        const std::size_t frameSize = length + 3;
        if (at + frameSize > bytes.size())
            return;  // cut short: the reader drops it
        // A shorter frame cannot hold a byte to check plus the CRC, so it is stepped over
        // unchanged.
        if (length >= 5) {
            const std::size_t typeAt = at + 2;
            const std::size_t crcAt = typeAt + length - kCrcSize;
            ByteBuffer crc;
            AppendBigEndian32(crc, Crc32(bytes.data() + typeAt, crcAt - typeAt));
            bytes.replace(crcAt, kCrcSize, crc);
        }
        at += frameSize;
    }
}

}  // namespace fuzzing
