#pragma once
// The add sequence: try a path as an .rs232 file, then as a package, and say what the
// operator must be shown. Shows nothing itself; the front end does.
#include <string>

#include "UpgradeList.h"

namespace KelmorToolSet {

struct AddResult {
    int index = -1;        // index of the first added entry, or -1
    std::string caption;   // "Open Rs232 Error" or "Load Package Error"; empty: nothing to show
    std::string message;   // the file's or the package's error text
    bool fromPackage = false;  // the entries came from a package, not an .rs232 file
    // When nothing was added, why in a person's words and without the file's name ("no such
    // file", "not an upgrade file (...)", "truncated at byte 1234", "the package holds no
    // entries"); FileProblem puts the name before it. Empty when something was added.
    std::string reason;

    bool Added() const { return index != -1; }
    bool HasMessage() const { return !caption.empty(); }
};

extern const char* const kOpenRs232Error;    // "Open Rs232 Error"
extern const char* const kLoadPackageError;  // "Load Package Error"

// Never throws: any failure of either attempt, memory exhaustion included, becomes a message.
AddResult AddUpgradeFile(UpgradeList& list, const std::string& path);
// The .rs232 file a packaging wrote to `path`, from the bytes it wrote (`image`), never read
// back from `path`. Never throws; a failure is told as for an .rs232 file.
AddResult AddUpgradeImage(UpgradeList& list, const std::string& path, ByteBuffer image);

}  // namespace KelmorToolSet
