/*
 * Builds upgrade entries in memory: MakeEntry fills a header and payload and wraps the built image
 * through EntryWithImage, which checks nothing itself. PayloadOf cuts off a fixed header length,
 * so it suits images that carry a whole header.
 */
#include "TestImages.h"

#include <memory>

#include "upgradefile/Rs232Header.h"

using namespace KelmorToolSet;

namespace enginetest {

UpgradeBufPtr MakeEntry(std::size_t payloadSize, int32_t id, uint8_t seed)
{
    Rs232Header header;
    header.SetHeader("ACME", "BOX", "HW1", "V1.0", "1", "APP", "");
    header.Data.resize(payloadSize);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 1
    // and byte 256 is 2.
    for (std::size_t i = 0; i < payloadSize; ++i)
        header.Data[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    header.DataLength = static_cast<uint32_t>(payloadSize);
    auto entry = EntryWithImage(header.BuildImage(), id);
    entry->Header = header;
    return entry;
}

UpgradeBufPtr EntryWithImage(const ByteBuffer& image, int32_t id)
{
    auto entry = std::make_shared<UpgradeBuf_ID>();
    entry->Image = image;
    entry->Id = id;
    return entry;
}

ByteBuffer PayloadOf(const UpgradeBuf_ID& entry)
{
    return entry.Image.substr(Rs232Layout::kHeaderSize);
}

UpgradeList ListOf(std::initializer_list<UpgradeBufPtr> entries)
{
    UpgradeList list;
    list.Entries.assign(entries.begin(), entries.end());
    return list;
}

}  // namespace enginetest
