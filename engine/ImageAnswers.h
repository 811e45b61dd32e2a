#pragma once
// What the PC answers from an image entry, with every bound checked: a request or an image
// that does not fit gives false, and then nothing may be sent. Pure functions.
#include <cstdint>

#include "upgradefile/ByteBuffer.h"
#include "upgradefile/UpgradeBuf_ID.h"

namespace KelmorToolSet {

struct BlockRequest {
    uint32_t Length = 0;  // 16 bits on the wire
    uint32_t Offset = 0;  // into the payload, which starts after the file header
};

// The header frame (HeaderForced or HeaderNormal) carrying the entry's first 78 bytes.
// False when there is no entry or its image is shorter than a whole file header.
bool BuildHeaderAnswer(const UpgradeBuf_ID* entry, bool forced, ByteBuffer& frame);
// Length (2 bytes) and offset (4 bytes) of a block request; false for a payload under 6 bytes.
bool DecodeDataRequest(const ByteBuffer& payload, BlockRequest& request);
// Where the requested block starts in the entry's image; false unless the whole block lies
// inside the payload (an empty block at its very end included).
bool LocateBlock(const UpgradeBuf_ID* entry, const BlockRequest& request, const char*& block);
// The receiver's percentage, the fourth payload byte; false for a payload under 4 bytes.
bool DecodeWriteProgress(const ByteBuffer& payload, int32_t& percent);

}  // namespace KelmorToolSet
