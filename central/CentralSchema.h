#pragma once
// The central database's schema. Table `upgrades` holds the local stores' interface columns
// plus `store_id` (the local store's identity), `received_at` and `submitted_by` (the login
// that delivered the row); (station, id, store_id, submitted_by) is its key, so a row one
// login sends twice is stored once, and no other login's row stands in its way. Table
// `upgradetool_logins` says which stations each login may add rows for. The version is in
// `upgradetool_schema`. An administrator makes and brings it forward (upgradectl central
// init, CentralInit.h); stations only check it and add rows.
#include "PgConnection.h"

namespace KelmorToolSet {

// The schema version this program writes.
int CentralSchemaVersion();
// The version the database holds; 0 when the tool has made nothing there yet. The tables are
// looked for in `schema` (a quoted identifier) when it is given, else in the login's search
// path. Throws CentralError.
int FoundCentralSchemaVersion(PgConnection& db, PgConnection::Clock::time_point deadline,
                              const std::string& schema = {});
// Runs the steps from version `found` to this program's in `schema` (a quoted identifier), and
// notes the new version. Inside the caller's transaction, by the tables' owner.
void BringCentralSchemaForward(PgConnection& db, int found, const std::string& schema,
                               PgConnection::Clock::time_point deadline);
// What a station checks on each new connection: a schema of this version, or a newer one
// (refused too: its rows may need columns this program does not send), and the right to add
// rows. Throws CentralError saying what an administrator runs to put it right.
void CheckCentralSchemaForStation(PgConnection& db, PgConnection::Clock::time_point deadline);
// Whether there is a table of rows to read: false when nothing was made here yet. Throws
// CentralError for a table older than this program reads (one of a newer version only has
// more columns).
bool ReadableCentralTable(PgConnection& db, PgConnection::Clock::time_point deadline);

}  // namespace KelmorToolSet
