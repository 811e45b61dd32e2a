#pragma once
// Key packaging: key.bin through the external converter into an "Extend" upgrade file for
// the key's flash address, written next to the chosen file.
#include <string>

#include "PackageResult.h"
#include "PackagingOptions.h"

namespace KelmorToolSet {

// Copies `path` to keytemp.bin and key.bin in the working folder of `programDir`
// (PackagingPlacesFor), runs block2 there, and writes its block2.txt with the config.txt
// words as the .rs232 file. Blocks for up to the
// converter's time-out; call it off the GUI thread if that matters. Never throws.
PackageResult PackageKey(const std::string& path, const std::string& programDir,
                         const PackagingOptions& options = PackagingOptions());

}  // namespace KelmorToolSet
