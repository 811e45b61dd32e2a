#pragma once
// Units a program left between a package's entries when it was killed (SIGKILL, a power cut):
// the receiver took entry k ok and was offered entry k + 1, and then the program that wrote
// its rows was gone, so no row says the unit never finished. The next program to open the
// store finds such a unit by its rows (the newest row of a dead program on a port is ok for an
// entry before the file's last) and gives it the row the dead program would have written: the
// entry that followed, `interrupted`. So no unfinished package reads as done.
//
// Only a store's own owner calls these, on its thread, with the store's schema current.
#include <cstdint>
#include <string>
#include <vector>

#include "SqliteDatabase.h"

namespace KelmorToolSet {

// A dead program's newest row on its port, ok for an entry before the last.
struct UnitLeftBetweenEntries {
    int64_t okRow = 0;   // the id of that row
    std::string port;
};

// The units left between entries by programs of `station` that no longer run. Reads only a
// few recent rows of each port (see the .cpp), never the whole history. Throws SqliteError.
std::vector<UnitLeftBetweenEntries> FindUnitsLeftBetweenEntries(SqliteDatabase& db, const std::string& station);

// Writes each unit's `interrupted` row, unless another program opening the store wrote it
// first; run inside a write transaction. Returns how many rows it wrote. Throws SqliteError.
int RecordEntriesNeverTaken(SqliteDatabase& db, const std::vector<UnitLeftBetweenEntries>& units);

// The statements above, for a test that asks SQLite how it runs them.
const std::vector<std::string>& LeftBetweenEntriesSql();

}  // namespace KelmorToolSet
