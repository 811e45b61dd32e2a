// The .rs232 reader on arbitrary bytes, through the same path an added file takes: the entry
// loads the file, which LoadFile reads and parses. Whatever it accepts must be exactly what
// the bytes say: the magic, both CRCs, the payload after the 82-byte header, and an image
// that is the file with only the software version made plain.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MemoryFile.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/Rs232Header.h"
#include "upgradefile/UpgradeBuf_ID.h"

using namespace KelmorToolSet;
using namespace KelmorToolSet::Rs232Layout;

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_rs232: %s\n", what);
    std::abort();
}

bool CrcsMatch(const std::string& file)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    return Crc32(bytes, kHeaderInfoSize) == LoadBigEndian32(bytes + kHeaderCrc) &&
           Crc32(bytes + kHeaderSize, file.size() - kHeaderSize) == LoadBigEndian32(bytes + kPayloadCrc);
}

// The file with its software version field inverted when the field says it was stored so.
std::string PlainImage(std::string file)
{
    if (static_cast<unsigned char>(file[kScrambleMarker]) == 0xFF)
        for (std::size_t i = kSoftwareVer; i < kSoftwareVer + kSoftwareVerWidth; ++i)
            file[i] = static_cast<char>(~file[i]);
    return file;
}

void CheckAccepted(const std::string& file, const UpgradeBuf_ID& entry)
{
    if (file.size() < kHeaderSize || file.compare(0, 7, std::string("DLINFO", 7)) != 0)
        Fail("accepted a file without a whole header and its magic");
    if (!CrcsMatch(file))
        Fail("accepted a file whose CRCs do not match");
    if (entry.Header.Data != file.substr(kHeaderSize))
        Fail("the payload is not the bytes after the header");
    if (entry.Header.DataType != static_cast<uint8_t>(file[kDataType]) ||
        entry.Header.DataLength != LoadBigEndian32(reinterpret_cast<const unsigned char*>(file.data()) + kDataLength))
        Fail("the data type or length is not the header's");
    if (entry.Image != PlainImage(file))
        Fail("the image is not the file with a plain software version");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::MemoryFile file;
    file.Fill(data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    UpgradeBuf_ID entry;
    // A readable file never throws; a refusal is only a false result.
    if (entry.Load(file.Path()))
        CheckAccepted(bytes, entry);
    else if (entry.Header.Data != bytes)
        Fail("a refused file does not keep its whole content");
    return 0;
}
