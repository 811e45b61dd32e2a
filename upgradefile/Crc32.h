#pragma once
// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial 0xFFFFFFFF, no reflection, no final XOR.
// Every CRC in upgrade files and on the serial line is this one, stored big-endian.
#include <cstddef>
#include <cstdint>

namespace KelmorToolSet {

// Pure; a count of 0 gives 0xFFFFFFFF.
uint32_t Crc32(const void* start, std::size_t count);

}  // namespace KelmorToolSet
