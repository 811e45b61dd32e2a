#pragma once
// The one sentence a person reads when a file does not load, the same in every front end:
// "NAME: REASON" ("notes.rs232: not an upgrade file (...)", "missing.pck: no such file").
#include <string>

#include "AddUpgradeFile.h"

namespace KelmorToolSet {

// `path` as the person gave it, then why `added` holds nothing; empty when something was
// added. Control characters (C1 included) and bytes that are not UTF-8 are shown as \xNN, so
// the sentence is safe for a terminal and a window alike; other text stays as it is.
std::string FileProblem(const std::string& path, const AddResult& added);

}  // namespace KelmorToolSet
