#pragma once
// The central database's schema, made and brought forward by the tool itself. Table
// `upgrades` holds the local stores' interface columns plus `store_id` (the local store's
// identity) and `received_at`; (station, id, store_id) is its key, so a row sent twice is
// stored once. The version is in `upgradetool_schema`; many stations starting at once
// migrate it once, one after another (an advisory lock).
#include "PgConnection.h"

namespace KelmorToolSet {

// Makes or brings forward the schema; nothing is written when it is current. Throws
// CentralError, also for a database made by a newer version of the tool.
void EnsureCentralSchema(PgConnection& db, PgConnection::Clock::time_point deadline);
// The schema version this program writes.
int CentralSchemaVersion();
// The version the database holds; 0 when the tool has made nothing there yet. Throws CentralError.
int FoundCentralSchemaVersion(PgConnection& db, PgConnection::Clock::time_point deadline);
// Whether there is a table of rows to read: false when no station has forwarded here yet.
// Throws CentralError for a table older than this program reads (one of a newer version
// only has more columns).
bool ReadableCentralTable(PgConnection& db, PgConnection::Clock::time_point deadline);

}  // namespace KelmorToolSet
