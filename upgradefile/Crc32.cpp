#include "Crc32.h"

#include <boost/crc.hpp>

namespace KelmorToolSet {

uint32_t Crc32(const void* start, std::size_t count)
{
    // Table-driven, a byte at a time, no allocation.
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> crc;
    crc.process_bytes(start, count);
    return crc.checksum();
}

}  // namespace KelmorToolSet
