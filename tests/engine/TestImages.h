#pragma once
// Upgrade file entries made in memory for the engine tests.
#include <cstddef>
#include <cstdint>

#include "upgradefile/UpgradeBuf_ID.h"
#include "upgradefile/UpgradeList.h"

namespace enginetest {

// A valid .rs232 image with a payload of `payloadSize` patterned bytes (every byte value,
// 0x02, 0x0A, 0x11 and 0x13 among them); `seed` varies the pattern.
KelmorToolSet::UpgradeBufPtr MakeEntry(std::size_t payloadSize, int32_t id = -1, uint8_t seed = 1);
// An entry whose image is the given bytes, valid or not.
KelmorToolSet::UpgradeBufPtr EntryWithImage(const KelmorToolSet::ByteBuffer& image, int32_t id = -1);
// The payload of an entry (its image after the 82-byte header).
KelmorToolSet::ByteBuffer PayloadOf(const KelmorToolSet::UpgradeBuf_ID& entry);
KelmorToolSet::UpgradeList ListOf(std::initializer_list<KelmorToolSet::UpgradeBufPtr> entries);

}  // namespace enginetest
