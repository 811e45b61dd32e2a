#include "UpgradeBuf_ID.h"

#include "FileErrors.h"

namespace KelmorToolSet {

bool UpgradeBuf_ID::Load(const std::string& path)
{
    if (!Header.LoadFile(path))
        return false;
    Path = path;
    std::string why;
    if (!ReadWholeFile(path, Image, why))
        throw FileFailure(kCannotOpenFile, why);
    // The receiver is always shown the plain software version, whatever the file stores.
    using namespace Rs232Layout;
    if (Image.size() >= kHeaderSize && static_cast<unsigned char>(Image[kScrambleMarker]) == 0xFF)
        for (std::size_t i = kSoftwareVer; i < kSoftwareVer + kSoftwareVerWidth; ++i)
            Image[i] = static_cast<char>(~Image[i]);
    return true;
}

}  // namespace KelmorToolSet
