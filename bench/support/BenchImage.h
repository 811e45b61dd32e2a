#pragma once
// Upgrade images of any size for the benchmarks: valid .rs232 files with pseudo-random
// payloads (every byte value, frame and flow-control bytes among them).
#include <cstddef>
#include <string>

#include "upgradefile/UpgradeBuf_ID.h"

namespace bench {

// An entry as the add sequence would load it, built in memory.
KelmorToolSet::UpgradeBufPtr MakeBenchEntry(std::size_t payloadSize);
// Writes such a file to `path`; throws what the file layer throws.
void WriteBenchFile(const std::string& path, std::size_t payloadSize);

}  // namespace bench
