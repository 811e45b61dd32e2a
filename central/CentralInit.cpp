#include "CentralInit.h"

#include "CentralSchema.h"

namespace KelmorToolSet {

namespace {

using Deadline = PgConnection::Clock::time_point;

// Any fixed number: it names the lock that keeps two administrators' runs apart.
const char* const kInitLock = "SELECT pg_advisory_xact_lock(7306524178013)";

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Tables made by stations of older versions belong to a station's login, and an owner can do
// anything to its table: the administrator takes them (and the function) first.
void TakeOver(PgConnection& db, Deadline deadline)
{
    for (const char* table : {"upgrades", "upgradetool_schema"})
        if (db.Execute("SELECT to_regclass($1) IS NOT NULL", {std::string(table)}, deadline).Text(0, 0) == "t")
            db.Execute(std::string("ALTER TABLE ") + table + " OWNER TO CURRENT_USER", deadline);
    if (db.Execute("SELECT to_regprocedure('upgradetool_own_rows(uuid, bigint[])') IS NOT NULL", deadline).Text(0, 0) ==
        "t")
        db.Execute("ALTER FUNCTION upgradetool_own_rows(uuid, bigint[]) OWNER TO CURRENT_USER", deadline);
}

void MakeRoles(PgConnection& db, CentralInitOutcome& outcome, Deadline deadline)
{
    for (const char* role : {kStationRole, kReaderRole}) {
        const std::string name(role);
        if (db.Execute("SELECT count(*) FROM pg_roles WHERE rolname = $1", {name}, deadline).Number(0, 0) > 0) {
            outcome.rolesFound.push_back(name);
        } else {
            db.Execute("CREATE ROLE " + name + " NOLOGIN", deadline);
            outcome.rolesMade.push_back(name);
        }
    }
}

// Every right the two roles have on the tables, set again from nothing: what an earlier run
// or someone else gave them goes.
void SetRights(PgConnection& db, const std::string& schema, Deadline deadline)
{
    const std::string station(kStationRole), reader(kReaderRole);
    db.Execute("REVOKE ALL ON upgrades, upgradetool_schema FROM PUBLIC, " + station + ", " + reader, deadline);
    // Every column a station sends; `submitted_by` and `received_at` are the server's.
    const std::string sent =
        db.Execute("SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute "
                   "WHERE attrelid = 'upgrades'::regclass AND attnum > 0 AND NOT attisdropped "
                   "AND attname NOT IN ('submitted_by', 'received_at')",
                   deadline)
            .Text(0, 0);
    db.Execute("GRANT INSERT (" + sent + ") ON upgrades TO " + station, deadline);
    // ON CONFLICT reads the key, RETURNING gives back station and id.
    db.Execute("GRANT SELECT (station, id, store_id) ON upgrades TO " + station, deadline);
    db.Execute("GRANT SELECT ON upgradetool_schema TO " + station, deadline);
    db.Execute("GRANT SELECT ON upgrades, upgradetool_schema TO " + reader, deadline);
    db.Execute("GRANT USAGE ON SCHEMA " + schema + " TO " + station + ", " + reader, deadline);
    // Databases made before PostgreSQL 15 let everyone create objects in `public`: a station
    // could put functions there that others' queries pick up.
    if (db.Execute("SELECT has_schema_privilege('public', current_schema(), 'CREATE')", deadline).Text(0, 0) == "t")
        db.Execute("REVOKE CREATE ON SCHEMA " + schema + " FROM PUBLIC", deadline);
}

// What the forwarder compares a row it sent with, when the key was there already: a station
// may not read the table, so this function reads for it, with its owner's rights, and only
// the rows the caller's own login delivered (session_user stays the caller's inside) or that
// were delivered before logins were noted (''). Its search path is fixed and the table named
// with its schema, so nothing a caller puts in its own path takes part.
void MakeOwnRowsFunction(PgConnection& db, const std::string& schema, Deadline deadline)
{
    const std::string function = schema + ".upgradetool_own_rows(uuid, bigint[])";
    db.Execute("CREATE OR REPLACE FUNCTION " + schema + ".upgradetool_own_rows(store uuid, ids bigint[]) RETURNS SETOF " +
                   schema + ".upgrades LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp "
                   "AS $body$ SELECT * FROM " + schema + ".upgrades WHERE store_id = $1 AND id = ANY($2) "
                   "AND submitted_by IN (session_user::text, '') $body$",
               deadline);
    db.Execute("REVOKE ALL ON FUNCTION " + function + " FROM PUBLIC, " + kReaderRole, deadline);
    db.Execute("GRANT EXECUTE ON FUNCTION " + function + " TO " + kStationRole, deadline);
}

void GrantLogins(PgConnection& db, const std::vector<std::string>& logins, CentralInitOutcome& outcome,
                 Deadline deadline)
{
    for (const std::string& login : logins) {
        const PgResult found = db.Execute(
            "SELECT quote_ident($1), r.oid IS NOT NULL, EXISTS (SELECT 1 FROM pg_auth_members m "
            "WHERE m.member = r.oid AND m.roleid = (SELECT oid FROM pg_roles WHERE rolname = $2)) "
            "FROM (SELECT 1) AS one LEFT JOIN pg_roles r ON r.rolname = $1",
            {login, std::string(kStationRole)}, deadline);
        if (found.Text(0, 1) != "t")
            throw CentralError("central database " + db.ShownUrl() + ": there is no login " + found.Text(0, 0) +
                               " to grant " + kStationRole + " to (make it first: CREATE ROLE " + found.Text(0, 0) +
                               " LOGIN)");
        if (found.Text(0, 2) == "t") {
            outcome.alreadyMembers.push_back(login);
            continue;
        }
        db.Execute(std::string("GRANT ") + kStationRole + " TO " + found.Text(0, 0), deadline);
        outcome.granted.push_back(login);
    }
}

CentralInitOutcome InitInTransaction(PgConnection& db, const std::vector<std::string>& logins, Deadline deadline)
{
    CentralInitOutcome outcome;
    db.Execute(kInitLock, deadline);
    const PgResult where = db.Execute("SELECT quote_ident(current_schema())", deadline);
    if (where.IsNull(0, 0))
        throw CentralError("central database " + db.ShownUrl() +
                           ": no schema to make the tables in (none of search_path exists)");
    const std::string schema = where.Text(0, 0);
    outcome.versionBefore = FoundCentralSchemaVersion(db, deadline);
    if (outcome.versionBefore > CentralSchemaVersion())
        throw CentralError("central database " + db.ShownUrl() + ": it was made by a newer version of the tool (schema " +
                           std::to_string(outcome.versionBefore) + ", this one knows " +
                           std::to_string(CentralSchemaVersion()) + ")");
    TakeOver(db, deadline);
    BringCentralSchemaForward(db, outcome.versionBefore, deadline);
    outcome.versionAfter = FoundCentralSchemaVersion(db, deadline);
    MakeRoles(db, outcome, deadline);
    SetRights(db, schema, deadline);
    MakeOwnRowsFunction(db, schema, deadline);
    GrantLogins(db, logins, outcome, deadline);
    return outcome;
}

}  // namespace

CentralInitOutcome InitCentralDatabase(PgConnection& db, const std::vector<std::string>& stationLogins,
                                       Deadline deadline)
{
    db.Execute("BEGIN", deadline);
    try {
        CentralInitOutcome outcome = InitInTransaction(db, stationLogins, deadline);
        db.Execute("COMMIT", deadline);
        return outcome;
    } catch (...) {
        // A connection that failed mid-way is dropped by its owner; one that is fine must not
        // stay inside the failed transaction.
        try {
            db.Execute("ROLLBACK", deadline);
        } catch (const CentralError&) {
        }
        throw;
    }
}

std::string CentralInitText(const std::string& shownUrl, const CentralInitOutcome& outcome)
{
    const std::string after = std::to_string(outcome.versionAfter);
    std::string text = "central database " + shownUrl + ": schema ";
    if (outcome.versionBefore == 0)
        text += after + " made";
    else if (outcome.versionBefore < outcome.versionAfter)
        text += std::to_string(outcome.versionBefore) + " brought forward to " + after;
    else
        text += after + ", current";
    if (!outcome.rolesMade.empty())
        text += "; roles made: " + Joined(outcome.rolesMade);
    if (!outcome.rolesFound.empty())
        text += "; roles found: " + Joined(outcome.rolesFound);
    text += "; rights set";
    if (!outcome.granted.empty() || !outcome.alreadyMembers.empty()) {
        text += "\n" + std::string(kStationRole) + " granted to ";
        text += outcome.granted.empty() ? std::string("none") : Joined(outcome.granted);
        if (!outcome.alreadyMembers.empty())
            text += " (already: " + Joined(outcome.alreadyMembers) + ")";
    }
    return text;
}

}  // namespace KelmorToolSet
