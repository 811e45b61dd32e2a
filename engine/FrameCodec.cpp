/*
 * Builds and checks framed messages; both functions must agree on the layout and on the bytes the
 * CRC covers.
 */
#include "FrameCodec.h"

#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"

namespace KelmorToolSet {

ByteBuffer BuildFrame(uint8_t type, const ByteBuffer& payload)
{
    ByteBuffer frame;
    frame.reserve(payload.size() + kFrameOverhead);
    frame.push_back(static_cast<char>(kFrameStart));
    // Counts the type, the payload and the four CRC bytes: a 78-byte header gives 83, in a frame
    // of 86 bytes.
    frame.push_back(static_cast<char>(payload.size() + 5));
    frame.push_back(static_cast<char>(type));
    frame += payload;
    // The CRC starts at the type byte, leaving out the start and length bytes.
    AppendBigEndian32(frame, Crc32(frame.data() + 2, payload.size() + 1));
    frame.push_back(static_cast<char>(kFrameEnd));
    return frame;
}

bool ParseFrame(const unsigned char* bytes, std::size_t count, FrameMessage& message)
{
    if (count < kFrameOverhead || bytes[0] != kFrameStart || bytes[count - 1] != kFrameEnd)
        return false;
    const std::size_t length = bytes[1];
    // A length below 5 would make the payload size below wrap around.
    if (length < 5 || length + 3 != count)
        return false;
    // The CRC run over type, payload and the stored CRC is 0 when they match.
    if (Crc32(bytes + 2, length) != 0)
        return false;
    message.Type = bytes[2];
    message.Payload.assign(reinterpret_cast<const char*>(bytes + 3), length - 5);
    return true;
}

}  // namespace KelmorToolSet
