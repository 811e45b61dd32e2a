#pragma once
// Forward migrations keyed by `PRAGMA user_version`. A schema's history is a list of steps:
// step i takes a database from version i to version i + 1, so a new version is one more
// function at the end of the list, and a file of any older version is brought forward by
// running the steps it has not seen, in order.
#include <vector>

#include "SqliteDatabase.h"

namespace KelmorToolSet {

using SchemaStep = void (*)(SqliteDatabase&);

// Runs the steps the file lacks and sets user_version to steps.size(). Call inside a write
// transaction (BEGIN IMMEDIATE) so that two programs opening a new file do not both migrate
// it. Returns the version the file had; when that is newer than steps.size() nothing is
// changed and the caller decides (a newer program made the file). Throws SqliteError.
int MigrateSchema(SqliteDatabase& db, const std::vector<SchemaStep>& steps);

}  // namespace KelmorToolSet
