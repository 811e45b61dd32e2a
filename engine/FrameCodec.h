#pragma once
// Frames on the serial line: 0x02, length L = n + 5, type, n payload bytes,
// CRC-32/MPEG-2 over type and payload (big-endian), 0x03. Data blocks are not framed.
#include <cstddef>
#include <cstdint>

#include "upgradefile/ByteBuffer.h"

namespace KelmorToolSet {

enum MessageType : uint8_t {
    DownloadRequest = 0x01,  // receiver: asks for the image header
    DataRequest = 0x02,      // receiver: block length (16-bit), block offset (32-bit)
    StatusText = 0x03,       // receiver: a text, the result among others
    WriteProgress = 0x04,    // receiver: flash-writing progress, last of 4 bytes
    HeaderForced = 0xBC,     // PC: the 78-byte header, forced download
    HeaderNormal = 0x01,     // PC: the 78-byte header, normal download
};

constexpr uint8_t kFrameStart = 0x02;
constexpr uint8_t kFrameEnd = 0x03;
constexpr std::size_t kFrameOverhead = 8;     // start, length, type, CRC (4), end
constexpr std::size_t kMaxFramePayload = 250;  // L must fit in one byte
constexpr std::size_t kMaxFrameSize = 258;     // L = 255 gives L + 3 bytes

struct FrameMessage {
    int Type = 0;
    ByteBuffer Payload;
};

// Callers keep payloads to kMaxFramePayload bytes or fewer.
ByteBuffer BuildFrame(uint8_t type, const ByteBuffer& payload);
// `count` is the whole frame length (L + 3). False, and `message` untouched, when the start
// or end byte, the length (below 5 or not matching count) or the CRC is wrong.
bool ParseFrame(const unsigned char* bytes, std::size_t count, FrameMessage& message);

}  // namespace KelmorToolSet
