#pragma once
// What one packaging step reports to its caller. The window shows a box when `caption` is
// set; the command line prints `message`.
#include <string>

#include "upgradefile/ByteBuffer.h"

namespace KelmorToolSet {

// Caption of every box the packaging asks the window to show.
extern const char* const kPackagingCaption;  // "Message"

struct PackageResult {
    bool written = false;
    std::string outputPath;  // the .rs232 file; set whether or not it was written
    ByteBuffer image;        // when written: the bytes written there, to send from memory
    std::string caption;     // set when the window must show `message` in a box
    std::string message;     // why nothing was written; empty when written

    bool ShowsBox() const { return !caption.empty(); }
};

// A result that wrote nothing and asks for a box with `message`.
PackageResult PackagingFailure(const std::string& outputPath, const std::string& message);

}  // namespace KelmorToolSet
