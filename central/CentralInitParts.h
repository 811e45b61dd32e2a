#pragma once
// The parts of central init (CentralInit.h), each in the administrator's transaction with its
// search path pinned to pg_catalog and pg_temp: every object of ours is named with its schema.
// Used by one thread; failures throw CentralError.
#include <string>
#include <vector>

#include "CentralInit.h"
#include "PgConnection.h"

namespace KelmorToolSet {

using InitDeadline = PgConnection::Clock::time_point;

// Where init works, and what the tool made there before this run.
struct InitSite {
    std::string name;    // the schema as the catalog holds it
    std::string quoted;  // the same as an identifier for statements
    int version = 0;     // the schema version found
};

// The tool's tables, functions and policies that `site.version` made, by name.
std::vector<std::string> ToolTables(const InitSite& site);
std::vector<std::string> ToolFunctions(const InitSite& site);  // signatures, with the schema
std::vector<std::string> ToolPolicies(const InitSite& site);

// CentralInitChecks.cpp: what this tool did not make and will not work beside: triggers,
// rules, policies, constraints, unique indexes and columns on its tables; objects of other
// roles (but the administrator, the schema's owner and superusers) in the schema; a schema
// or the database owned by a station login. One line each, for the administrator.
std::vector<std::string> FoundTurns(PgConnection& db, const InitSite& site, InitDeadline deadline);

// CentralRights.cpp: the tables' grants set again from nothing (every other grantee's go),
// row-level security with the tool's policies and the function they ask, column defaults
// that are the tool's, CREATE on the schema from nobody but its owner and the administrator.
void SetRights(PgConnection& db, const InitSite& site, InitDeadline deadline);
// No TEMP and no large-object functions for the two roles' logins, and the connection limit.
void RestrictLogins(PgConnection& db, int connectionLimit, CentralInitOutcome& outcome, InitDeadline deadline);

// CentralLogins.cpp: --grant with its --station names, and --revoke; then every login's
// stations for the outcome.
void ApplyLogins(PgConnection& db, const InitSite& site, const CentralInitRequest& request,
                 CentralInitOutcome& outcome, InitDeadline deadline);
void ListLogins(PgConnection& db, const InitSite& site, CentralInitOutcome& outcome, InitDeadline deadline);

// Each of `rows`' first column, one text each.
std::vector<std::string> Column(const PgResult& rows);

}  // namespace KelmorToolSet
