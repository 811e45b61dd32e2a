#pragma once
// Big-endian 32-bit numbers in byte streams, as upgrade files and frames store them.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace KelmorToolSet {

// Appends the four bytes, most significant first, as single characters (no width or fill).
void WriteBigEndian32(std::ostream& out, uint32_t value);
// Reads the next four bytes raw (no white-space skipping), the first most significant.
uint32_t ReadBigEndian32(std::istream& in);
uint32_t SwapBytes32(uint32_t word);

// Buffer forms used by the parsers and the protocol: the caller guarantees 4 bytes at `at`.
void AppendBigEndian32(std::string& out, uint32_t value);
uint32_t LoadBigEndian32(const unsigned char* at);
uint16_t LoadBigEndian16(const unsigned char* at);

}  // namespace KelmorToolSet
