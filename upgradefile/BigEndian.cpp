/*
 * Converts numbers to and from bytes, most significant first, by shifting, so the host's byte
 * order does not matter. Stream and buffer forms share one layout: 0x01020304 becomes 01 02 03 04.
 */
#include "BigEndian.h"

#include <istream>
#include <ostream>

namespace KelmorToolSet {

void WriteBigEndian32(std::ostream& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.put(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t ReadBigEndian32(std::istream& in)
{
    uint32_t value = 0;
    // Past the end, get() returns EOF, which the cast turns into 0xFF; only the stream's state
    // tells this from data.
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(in.get());
    return value;
}

uint32_t SwapBytes32(uint32_t word)
{
    return ((word & 0x000000FFu) << 24) | ((word & 0x0000FF00u) << 8) |
           ((word & 0x00FF0000u) >> 8) | ((word & 0xFF000000u) >> 24);
}

void AppendBigEndian32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t LoadBigEndian32(const unsigned char* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

uint16_t LoadBigEndian16(const unsigned char* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

}  // namespace KelmorToolSet
