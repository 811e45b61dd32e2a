/*
 * Brings a database forward by running the steps it lacks, then recording the new version.
 */
#include "SchemaMigrations.h"

#include <string>

namespace KelmorToolSet {

int MigrateSchema(SqliteDatabase& db, const std::vector<SchemaStep>& steps)
{
    const int found = std::stoi(db.PragmaText("user_version"));
    const int newest = static_cast<int>(steps.size());
    if (found >= newest)
        return found;
    // With found 1 and three steps, steps[1] and steps[2] run.
    for (int version = found; version < newest; ++version)
        steps[static_cast<std::size_t>(version)](db);
    // Reached only once the steps have all returned, so a throw skips it.
    db.Execute("PRAGMA user_version = " + std::to_string(newest));
    return found;
}

}  // namespace KelmorToolSet
