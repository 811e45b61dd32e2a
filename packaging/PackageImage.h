#pragma once
// Logo and DDF packaging: a raw image, size-checked, into an "Extend" upgrade file for its
// flash address, written next to the chosen file. A chosen file that cannot be opened
// writes nothing and asks for no box (the message still says why, for the command line).
// Both block for the two copy pauses and never throw.
#include <string>

#include "PackageResult.h"
#include "PackagingOptions.h"

namespace KelmorToolSet {

extern const char* const kLogoTooBig;  // "file size bigger than 18K"
extern const char* const kDdfTooBig;   // "file size bigger than 64K"

// Logos up to 18432 bytes; header words from config.txt; working copies logotemp.bin, logo.bin.
PackageResult PackageLogo(const std::string& path, const std::string& programDir,
                          const PackagingOptions& options = PackagingOptions());

// DDF data up to 66560 bytes; header words from ddfconfig.txt; working copies uptemp.ddf, up.ddf.
PackageResult PackageDdf(const std::string& path, const std::string& programDir,
                         const PackagingOptions& options = PackagingOptions());

}  // namespace KelmorToolSet
