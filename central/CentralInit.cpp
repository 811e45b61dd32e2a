#include "CentralInit.h"

#include <algorithm>

#include "CentralInitParts.h"
#include "CentralSchema.h"

namespace KelmorToolSet {

namespace {

using Deadline = PgConnection::Clock::time_point;

// Any fixed number: it names the lock that keeps two administrators' runs apart.
const char* const kInitLock = "SELECT pg_advisory_xact_lock(7306524178013)";
// Findings named in a refusal; the rest counted.
constexpr std::size_t kFindingsShown = 8;

std::string Joined(const std::vector<std::string>& names, const char* separator = ", ")
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : separator) + name;
    return text;
}

// The schema the administrator's own search path makes tables in; then that path pinned, so
// that nothing anyone created in a schema of it is picked up by a name this run uses.
InitSite Site(PgConnection& db, Deadline deadline)
{
    const PgResult where = db.Execute("SELECT pg_catalog.current_schema()", deadline);
    if (where.IsNull(0, 0))
        throw CentralError("central database " + db.ShownUrl() +
                           ": no schema to make the tables in (none of search_path exists)");
    db.Execute("SET LOCAL search_path = pg_catalog, pg_temp", deadline);
    // The server's notices ("... does not exist, skipping") are not the administrator's news.
    db.Execute("SET LOCAL client_min_messages = warning", deadline);
    InitSite site;
    site.name = where.Text(0, 0);
    site.quoted = db.Execute("SELECT quote_ident($1)", {site.name}, deadline).Text(0, 0);
    return site;
}

// Nobody adds a trigger, rule or policy to the tables between the look and the end of the run.
void LockTables(PgConnection& db, const InitSite& site, Deadline deadline)
{
    for (const std::string& table : ToolTables(site))
        if (db.Execute("SELECT to_regclass($1) IS NOT NULL", {site.quoted + "." + table}, deadline).Text(0, 0) == "t")
            db.Execute("LOCK TABLE " + site.quoted + "." + table + " IN ACCESS EXCLUSIVE MODE", deadline);
}

std::string RefusalText(const std::string& shownUrl, const std::vector<std::string>& found)
{
    std::vector<std::string> named(found.begin(), found.begin() + std::min(found.size(), kFindingsShown));
    if (found.size() > kFindingsShown)
        named.push_back("and " + std::to_string(found.size() - kFindingsShown) + " more");
    return "central database " + shownUrl + ": refused, nothing changed: it holds what this tool did not make and " +
           "will not run beside: " + Joined(named, "; ") +
           " (remove them, or give the tool a database of its own)";
}

// Tables made by stations of older versions belong to a station's login, and an owner can do
// anything to its table: the administrator takes them (and the tool's function) first. What
// such an owner could have left on them was looked for before (FoundTurns).
void TakeOver(PgConnection& db, const InitSite& site, Deadline deadline)
{
    for (const std::string& table : ToolTables(site))
        if (db.Execute("SELECT to_regclass($1) IS NOT NULL", {site.quoted + "." + table}, deadline).Text(0, 0) == "t")
            db.Execute("ALTER TABLE " + site.quoted + "." + table + " OWNER TO CURRENT_USER", deadline);
    for (const std::string& function : ToolFunctions(site))
        if (db.Execute("SELECT to_regprocedure($1) IS NOT NULL", {function}, deadline).Text(0, 0) == "t")
            db.Execute("ALTER FUNCTION " + function + " OWNER TO CURRENT_USER", deadline);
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

CentralInitOutcome InitInTransaction(PgConnection& db, const CentralInitRequest& request, Deadline deadline)
{
    CentralInitOutcome outcome;
    InitSite site = Site(db, deadline);
    db.Execute(kInitLock, deadline);
    site.version = outcome.versionBefore = FoundCentralSchemaVersion(db, deadline, site.quoted);
    if (outcome.versionBefore > CentralSchemaVersion())
        throw CentralError("central database " + db.ShownUrl() + ": it was made by a newer version of the tool (schema " +
                           std::to_string(outcome.versionBefore) + ", this one knows " +
                           std::to_string(CentralSchemaVersion()) + ")");
    LockTables(db, site, deadline);
    const std::vector<std::string> found = FoundTurns(db, site, deadline);
    if (!found.empty())
        throw CentralError(RefusalText(db.ShownUrl(), found));
    TakeOver(db, site, deadline);
    BringCentralSchemaForward(db, site.version, site.quoted, deadline);
    site.version = outcome.versionAfter = FoundCentralSchemaVersion(db, deadline, site.quoted);
    MakeRoles(db, outcome, deadline);
    SetRights(db, site, deadline);
    ApplyLogins(db, site, request, outcome, deadline);
    RestrictLogins(db, request.connectionLimit, outcome, deadline);
    ListLogins(db, site, outcome, deadline);
    return outcome;
}

// "line4 may add rows for line-4; line5 for line-5, line-6".
std::string StationsText(const CentralInitOutcome& outcome)
{
    if (outcome.stations.empty())
        return "stations: no login may add rows yet (--grant LOGIN --station NAME)";
    std::string text = "stations: ";
    for (std::size_t i = 0; i < outcome.stations.size(); ++i)
        text += (i ? "; " : "") + outcome.stations[i].first + (i ? " for " : " may add rows for ") +
                Joined(outcome.stations[i].second);
    return text;
}

}  // namespace

CentralInitOutcome InitCentralDatabase(PgConnection& db, const CentralInitRequest& request, Deadline deadline)
{
    db.Execute("BEGIN", deadline);
    try {
        CentralInitOutcome outcome = InitInTransaction(db, request, deadline);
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
    if (!outcome.readers.empty())
        text += "\n" + std::string(kReaderRole) + " granted to " + Joined(outcome.readers);
    if (!outcome.revoked.empty())
        text += "\n" + std::string(kStationRole) + " taken from " + Joined(outcome.revoked) + " (their rows stay)";
    text += "\n" + StationsText(outcome);
    if (!outcome.withoutStation.empty())
        text += "\nno station for " + Joined(outcome.withoutStation) +
                ": they may add no rows (--grant LOGIN --station NAME)";
    if (!outcome.unheld.empty())
        text += "\nnot held to their stations (superusers or BYPASSRLS): " + Joined(outcome.unheld);
    if (!outcome.limited.empty())
        text += "\nat most " + std::to_string(outcome.connectionLimit) +
                " connections each: " + Joined(outcome.limited);
    if (!outcome.largeObjectsKept.empty())
        text += "\n" + outcome.largeObjectsKept;
    return text;
}

}  // namespace KelmorToolSet
