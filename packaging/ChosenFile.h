#pragma once
// The packaging part of Start's file step: a chosen key.bin, logo.bin or DDF file is
// packaged first, and the .rs232 file it wrote is what gets added instead.
#include <string>

#include "PackageResult.h"
#include "PackagingKind.h"
#include "PackagingOptions.h"

namespace KelmorToolSet {

struct ChosenFileResult {
    bool ready = false;        // true: add `pathToAdd`; false: stop, add nothing
    PackagingKind kind = PackagingKind::None;
    std::string pathToAdd;     // the written .rs232 file, or the chosen path when no packaging applies
    ByteBuffer written;        // when packaged: the bytes written to pathToAdd, the ones to send
    std::string caption;       // when not ready: set if the window must show `message` in a box
    std::string message;       // when not ready: why

    bool ShowsBox() const { return !caption.empty(); }
};

// Runs the packaging the chosen file's name asks for, if any, with working copies and
// configuration where PackagingPlacesFor(`programDir`) puts them. Blocks while it copies
// and converts (options.cancel ends the converter). Never throws.
ChosenFileResult PackageChosenFile(const std::string& chosenPath, const std::string& programDir,
                                   const PackagingOptions& options = PackagingOptions());

}  // namespace KelmorToolSet
