/*
 * Builds an upgrade image with a fixed header and a computed payload, and writes it to the test's
 * folder.
 */
#include "UpgradeFiles.h"

#include "upgradefile/Rs232Header.h"

namespace apptest {

UpgradeFile WriteUpgradeFile(const TempDir& dir, const std::string& name, std::size_t payloadSize, unsigned variant)
{
    KelmorToolSet::Rs232Header record;
    record.SetHeader("ACME", "BOX", "HW1", "V1.0", "1", "APP", "");
    record.Data.resize(payloadSize);
    // Without i / 251 the bytes would repeat every 256: with variant 0, byte 256 is 1 while byte 0
    // is 0.
    for (std::size_t i = 0; i < payloadSize; ++i)
        record.Data[i] = static_cast<char>((i * 7 + i / 251 + variant) & 0xFF);
    UpgradeFile file;
    file.image = record.BuildImage();
    file.path = dir.Write(name, file.image);
    return file;
}

}  // namespace apptest
