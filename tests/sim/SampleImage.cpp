/*
 * Builds an image in memory from a fixed header record and a computed payload.
 */
#include "SampleImage.h"

#include "upgradefile/Rs232Header.h"

namespace simtest {

KelmorToolSet::ByteBuffer SampleImage(std::size_t size, unsigned variant)
{
    KelmorToolSet::Rs232Header record;
    record.SetHeader("SIM", "TESTBOX", "HW1", "SW2", "A", "APP", "");
    record.Data.resize(size);
    // As 512 * 7 is a multiple of 256, without i / 251 all 512-byte blocks would be equal.
    for (std::size_t i = 0; i < size; ++i)
        record.Data[i] = static_cast<char>((i * 7 + i / 251 + variant) & 0xFF);
    return record.BuildImage();
}

}  // namespace simtest
