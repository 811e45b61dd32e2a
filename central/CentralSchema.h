#pragma once
// The central database's schema. Table `upgrades` holds the local stores' interface columns
// plus `store_id` (the local store's identity), `received_at` and `submitted_by` (the login
// that delivered the row); (station, id, store_id) is its key, so a row sent twice is stored
// once. The version is in `upgradetool_schema`. An administrator makes and brings it forward
// (upgradectl central init, CentralInit.h); stations only check it and add rows.
#include "PgConnection.h"

namespace KelmorToolSet {

// The schema version this program writes.
int CentralSchemaVersion();
// The version the database holds; 0 when the tool has made nothing there yet. Throws CentralError.
int FoundCentralSchemaVersion(PgConnection& db, PgConnection::Clock::time_point deadline);
// Runs the steps from version `found` to this program's, and notes the new version. Inside
// the caller's transaction, by the tables' owner.
void BringCentralSchemaForward(PgConnection& db, int found, PgConnection::Clock::time_point deadline);
// What a station checks on each new connection: a schema of this version, or a newer one
// (refused too: its rows may need columns this program does not send), and the right to add
// rows. Throws CentralError saying what an administrator runs to put it right.
void CheckCentralSchemaForStation(PgConnection& db, PgConnection::Clock::time_point deadline);
// Whether there is a table of rows to read: false when nothing was made here yet. Throws
// CentralError for a table older than this program reads (one of a newer version only has
// more columns).
bool ReadableCentralTable(PgConnection& db, PgConnection::Clock::time_point deadline);

}  // namespace KelmorToolSet
