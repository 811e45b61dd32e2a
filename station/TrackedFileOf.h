#pragma once
// The loaded file as records name it, the same for every front end.
#include <string>

#include "station/Recording.h"
#include "upgradefile/AddUpgradeFile.h"

namespace KelmorToolSet {

// `path` as records store it: absolute and lexically normal ("a/../b" is "b"), symbolic links
// kept as the person named them, so that rows from any program and any working folder name a
// file alike. Empty stays empty.
std::string RecordedFilePath(const std::string& path);

// The file at `path` (stored as RecordedFilePath gives it), the SHA-256 of its bytes as
// loaded, and whether the add read it as a package. Reads the file once more; a file gone
// meanwhile gives an empty hash.
TrackedFile TrackedFileOf(const std::string& path, const AddResult& added);

}  // namespace KelmorToolSet
