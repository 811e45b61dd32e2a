#pragma once
// The history of the records store's schema, oldest step first (see SchemaMigrations.h).
// The `upgrades` table is read by other systems: add columns, never rename or drop one.
#include <vector>

#include "SchemaMigrations.h"

namespace KelmorToolSet {

const std::vector<SchemaStep>& RecordSchemaSteps();

}  // namespace KelmorToolSet
