#pragma once
// Reading .pck packages: a serialized upgrade file list in the version-3 text archive
// format. Read by a strict reader of our own that accepts exactly what the serialization
// library writes for these classes and refuses everything else without crashing.
#include <string>

#include "UpgradeList.h"

namespace KelmorToolSet {

// Empties list, reads the package at path into it, notifies the list's observers.
// True when the list then holds at least one entry. Throws boost::archive::archive_exception
// with the library's codes (invalid signature, unsupported version, input stream error,
// unregistered class), as a PackageError that says why in a person's words; on a failure
// after the count was read the list may hold what was read.
bool LoadPackage(const std::string& path, UpgradeList& list);

}  // namespace KelmorToolSet
