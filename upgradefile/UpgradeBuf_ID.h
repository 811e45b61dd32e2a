#pragma once
// One loaded upgrade file in the form in which it is sent. Held by shared handle and never
// changed after loading, so the window's list and every line sending it share one copy.
#include <cstdint>
#include <memory>
#include <string>

#include "ByteBuffer.h"
#include "Rs232Header.h"

namespace KelmorToolSet {

class UpgradeBuf_ID {
public:
    ByteBuffer Image;   // the whole file, header included, software version made plain
    int32_t Id = -1;    // reported with a success event; -1 for an entry loaded from a file
    Rs232Header Header; // the parsed file
    std::string Path;
    bool Forced = false;

    // Loads one .rs232 file, read once. Throws FileFailure "error: Cannot Open File"; false
    // when the file is not a valid upgrade file (Header.Data then holds the whole file).
    bool Load(const std::string& path);
    // The same from bytes already in memory that were written to `path` (a packaged file):
    // what is sent is those bytes, whatever `path` holds by then.
    bool LoadImage(const std::string& path, ByteBuffer image);
    std::string GetPath() const { return Path; }
};

using UpgradeBufPtr = std::shared_ptr<UpgradeBuf_ID>;

}  // namespace KelmorToolSet
