#pragma once
// Whether a program could record into the store at a path, asked before one runs (`upgradectl
// job check`) and without creating or changing anything there: the answer RecordStore's
// constructor would give, short of opening the store for writing.
#include <string>

namespace KelmorToolSet {

// Empty when a RecordStore could be opened at `path`: a store there is a file this user may
// write and of a schema this version knows, or the file (and the folders RecordStore makes
// for it) could be created. Otherwise the reason, in RecordStoreError's words.
std::string RecordStoreProblem(const std::string& path);

}  // namespace KelmorToolSet
