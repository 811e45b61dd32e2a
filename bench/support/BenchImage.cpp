#include "BenchImage.h"

#include <memory>
#include <random>

#include "upgradefile/Rs232Header.h"

namespace bench {

using namespace KelmorToolSet;

namespace {

Rs232Header MakeRecord(std::size_t payloadSize)
{
    Rs232Header record;
    record.SetHeader("ACME", "BOX", "HW1", "V1.0", "1", "APP", "");
    std::mt19937 random(20240611);
    record.Data.resize(payloadSize);
    for (char& byte : record.Data)
        byte = static_cast<char>(random());
    record.DataLength = static_cast<uint32_t>(payloadSize);
    return record;
}

}  // namespace

UpgradeBufPtr MakeBenchEntry(std::size_t payloadSize)
{
    auto entry = std::make_shared<UpgradeBuf_ID>();
    entry->Header = MakeRecord(payloadSize);
    entry->Image = entry->Header.BuildImage();
    // A loaded entry is sent from Image alone; a second copy of the payload would only
    // blur the memory figures.
    KelmorToolSet::ByteBuffer().swap(entry->Header.Data);
    return entry;
}

void WriteBenchFile(const std::string& path, std::size_t payloadSize)
{
    MakeRecord(payloadSize).SaveFile(path);
}

}  // namespace bench
