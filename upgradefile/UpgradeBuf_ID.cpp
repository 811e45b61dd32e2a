/*
 * Builds one entry from a file or from bytes in memory; the file route only reads the bytes and
 * passes them on.
 */
#include "UpgradeBuf_ID.h"

#include <utility>

#include "FileErrors.h"

namespace KelmorToolSet {

bool UpgradeBuf_ID::Load(const std::string& path)
{
    ByteBuffer image;
    std::string why;
    if (!ReadWholeFile(path, image, why))
        throw FileFailure(kCannotOpenFile, why);
    return LoadImage(path, std::move(image));
}

bool UpgradeBuf_ID::LoadImage(const std::string& path, ByteBuffer image)
{
    Header.FileName = path;
    Header.Data = image;
    if (!Header.Parse())
        return false;
    // Set only after a successful parse, so a refused file changes Header but not these two.
    Path = path;
    Image = std::move(image);
    // The receiver is always shown the plain software version, whatever the file stores.
    using namespace Rs232Layout;
    // Complementing restores the text: a stored 0xCE becomes 0x31, '1'.
    if (Image.size() >= kHeaderSize && static_cast<unsigned char>(Image[kScrambleMarker]) == 0xFF)
        for (std::size_t i = kSoftwareVer; i < kSoftwareVer + kSoftwareVerWidth; ++i)
            Image[i] = static_cast<char>(~Image[i]);
    return true;
}

}  // namespace KelmorToolSet
