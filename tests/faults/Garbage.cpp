/*
 * Next draws one of five kinds of noise from a single generator, so the same seed and the same
 * calls give the same bytes again. Broken frames begin as good ones from BuildFrame and then get
 * one defect. Line feeds are replaced last, whichever kind was drawn.
 */
#include "Garbage.h"

#include <algorithm>

#include "engine/FrameCodec.h"

using namespace KelmorToolSet;

namespace faulttest {

namespace {
constexpr char kLineFeed = '\n';
constexpr char kStart = static_cast<char>(kFrameStart);
}

ByteBuffer Garbage::RandomBytes(std::size_t count)
{
    ByteBuffer bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random_() & 0xFF);
    return bytes;
}

ByteBuffer Garbage::InvalidFrame()
{
    const uint8_t type = static_cast<uint8_t>(1 + random_() % 4);  // the receiver's own types
    ByteBuffer frame = BuildFrame(type, RandomBytes(random_() % 40));
    switch (random_() % 4) {
    // XOR with 1 to 255 cannot leave the byte as it was.
    case 0: frame[frame.size() - 2] ^= static_cast<char>(1 + random_() % 255); break;  // CRC
    // Gives 0x04 to 0xCB, so the valid end byte 0x03 cannot come out.
    case 1: frame.back() = static_cast<char>(0x04 + random_() % 200); break;           // end byte
    case 2: frame[1] = static_cast<char>(random_() % 5); break;                        // length
    default: frame.resize(1 + random_() % (frame.size() - 1)); break;                  // cut short
    }
    return frame;
}

ByteBuffer Garbage::Next(bool withLineFeeds)
{
    ByteBuffer bytes;
    switch (random_() % 5) {
    case 0: bytes = RandomBytes(64 + random_() % 256); break;
    case 1: bytes = InvalidFrame(); break;
    case 2: bytes.assign(1 + random_() % 8, kStart); break;
    case 3: bytes.assign(1 + random_() % 32, '\0'); break;
    default: bytes = "Boot loader: checksum error at 0x1F00\r\n"; break;
    }
    if (!withLineFeeds)
        std::replace(bytes.begin(), bytes.end(), kLineFeed, 'x');
    return bytes;
}

}  // namespace faulttest
