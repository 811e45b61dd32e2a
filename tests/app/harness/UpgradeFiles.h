#pragma once
// .rs232 files written for the window's and the program's tests.
#include <cstddef>
#include <string>

#include "support/TempDir.h"

namespace apptest {

struct UpgradeFile {
    std::string path;
    std::string image;  // the whole file, as the receiver must end up with it
};

// A valid .rs232 file of `payloadSize` patterned bytes (every byte value among them) in `dir`;
// `variant` changes the bytes.
UpgradeFile WriteUpgradeFile(const TempDir& dir, const std::string& name, std::size_t payloadSize,
                             unsigned variant = 0);

}  // namespace apptest
