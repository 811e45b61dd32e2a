#pragma once
// Package fixtures written token by token, the way the serialization library lays out an
// upgrade list in its text archive at library version 3 (which the installed library can no
// longer write itself), plus sample entries and comparisons for the tests.
#include <string>
#include <vector>

#include "upgradefile/UpgradeList.h"

namespace packagetest {

using KelmorToolSet::UpgradeBufPtr;

struct ArchiveForm {
    unsigned libraryVersion = 3;
    // The library writes a reference to an entry already read as "3 0"; "3⏎0" must load too.
    bool referenceOnNewLine = false;
    // Library versions above 3 write the element class's version after the count.
    bool writeItemVersion = false;
};

// "22 serialization::archive <version>"
std::string ArchiveHead(unsigned libraryVersion = 3);
// The member tokens of one entry, each preceded by a blank; the first entry read carries the
// class information of its header.
std::string EntryBody(const KelmorToolSet::UpgradeBuf_ID& entry, bool firstEntry);
// A whole archive of an upgrade list; positions holding the same pointer share one entry.
std::string BuildPackage(const std::vector<UpgradeBufPtr>& items, const ArchiveForm& form = {});

// An entry as the .rs232 reader leaves it: header texts with their NUL padding, Image the
// whole file, FileName and Path the given path.
UpgradeBufPtr MakeEntry(const std::string& typeName, const std::string& payload, int32_t id, bool forced,
                        const std::string& path);
// The two entries of the stored two-entry package: a "BOOTER" file, then an "APP" file.
std::vector<UpgradeBufPtr> BooterAndApp();

// Empty when both lists hold equal entries in the same order with the same sharing, else
// what differs first.
std::string DifferenceBetween(const std::vector<UpgradeBufPtr>& expected, const std::vector<UpgradeBufPtr>& actual);

}  // namespace packagetest
