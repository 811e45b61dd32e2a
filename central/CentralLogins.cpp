// The logins of central init (CentralInitParts.h): which may add rows for which stations, and
// what a station's or reader's login may do besides in the database: nothing that takes its
// space or its connections.
#include "CentralInitParts.h"

namespace KelmorToolSet {

namespace {

// Logins of the two roles (directly or through other roles) that the limits hold: not the
// administrator running init, not superusers, whom nothing holds.
constexpr const char* kMemberLogins =
    "SELECT quote_ident(r.rolname), r.rolconnlimit, "
    " has_database_privilege(r.oid, current_database(), 'TEMP') OR has_database_privilege(r.oid, current_database(), "
    " 'CREATE') "
    "FROM pg_roles r WHERE r.rolcanlogin AND NOT r.rolsuper AND r.rolname <> current_user "
    " AND (pg_has_role(r.oid, $1::regrole, 'MEMBER') OR pg_has_role(r.oid, $2::regrole, 'MEMBER')) "
    "ORDER BY r.rolname";

// The large-object functions every role may call: lo_create and the rest make objects of any
// size that outlive the session.
constexpr const char* kLargeObjectFunctions =
    "SELECT p.oid::regprocedure::text FROM pg_proc p WHERE p.pronamespace = 'pg_catalog'::regnamespace "
    " AND (p.proname LIKE 'lo\\_%' OR p.proname IN ('loread', 'lowrite')) "
    " AND has_function_privilege('public', p.oid, 'EXECUTE') ORDER BY 1";

// Looks only at direct memberships in pg_auth_members, whereas kMemberLogins also follows roles
// held through other roles. A login that has the role only through a group therefore counts as no
// member here, and GrantRole gives it the role directly. An unknown login gives false, not an
// error.
bool IsMember(PgConnection& db, const std::string& login, const char* role, InitDeadline deadline)
{
    return db.Execute("SELECT EXISTS (SELECT FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
                      "WHERE r.rolname = $1 AND m.roleid = $2::regrole)",
                      {login, std::string(role)}, deadline)
               .Text(0, 0) == "t";
}

// The login as an identifier; refused when there is no such login.
std::string ExistingLogin(PgConnection& db, const std::string& login, const char* role, InitDeadline deadline)
{
    // The quoted name comes back even when the login does not exist, because the error text below
    // uses it too. The match is exact, so a name in other letter case is another login.
    const PgResult found = db.Execute(
        "SELECT quote_ident($1), EXISTS (SELECT FROM pg_roles WHERE rolname = $1)", {login}, deadline);
    if (found.Text(0, 1) != "t")
        throw CentralError("central database " + db.ShownUrl() + ": there is no login " + found.Text(0, 0) +
                           " to grant " + role + " to (make it first: CREATE ROLE " + found.Text(0, 0) + " LOGIN)");
    return found.Text(0, 0);
}

// Whether `login` was given `role` now.
bool GrantRole(PgConnection& db, const std::string& login, const char* role, InitDeadline deadline)
{
    // Looked up before the membership test, since IsMember answers false for a missing login as
    // well and could not tell the two apart. The quoted form is needed because GRANT takes role
    // names as identifiers, not as bound parameters.
    const std::string quoted = ExistingLogin(db, login, role, deadline);
    if (IsMember(db, login, role, deadline))
        return false;
    db.Execute(std::string("GRANT ") + role + " TO " + quoted, deadline);
    return true;
}

// Stations are added to those the login already has, never replaced, and this happens for an
// existing member too. With A stored, a grant naming A and B leaves both. A grant without stations
// gives only the membership, and ListLogins then shows the login under `withoutStation` unless it
// had stations before.
void Grant(PgConnection& db, const InitSite& site, const StationGrant& grant, CentralInitOutcome& outcome,
           InitDeadline deadline)
{
    (GrantRole(db, grant.login, kStationRole, deadline) ? outcome.granted : outcome.alreadyMembers)
        .push_back(grant.login);
    for (const std::string& station : grant.stations)
        db.Execute("INSERT INTO " + site.quoted + ".upgradetool_logins (login, station) VALUES ($1, $2) "
                   "ON CONFLICT DO NOTHING",
                   {grant.login, station}, deadline);
}

// The station rows go first and without asking whether the login exists, so rows left by a dropped
// login can still be removed. ExistingLogin is reached only for a direct member, where it serves
// to quote the name. A login that had neither rows nor membership is still reported as revoked.
void Revoke(PgConnection& db, const InitSite& site, const std::string& login, CentralInitOutcome& outcome,
            InitDeadline deadline)
{
    db.Execute("DELETE FROM " + site.quoted + ".upgradetool_logins WHERE login = $1", {login}, deadline);
    if (IsMember(db, login, kStationRole, deadline))
        db.Execute(std::string("REVOKE ") + kStationRole + " FROM " + ExistingLogin(db, login, kStationRole, deadline),
                   deadline);
    outcome.revoked.push_back(login);
}

// Works in three steps: take the rights from PUBLIC and the two roles, then from each login that
// still has them, then ask again and fail if any login kept them. PUBLIC has to come first,
// because has_database_privilege counts what everyone holds and would otherwise mark every login.
void TakeDatabaseRights(PgConnection& db, InitDeadline deadline)
{
    const PgResult database = db.Execute(
        "SELECT quote_ident(datname), pg_has_role(current_user, datdba, 'MEMBER') FROM pg_database "
        "WHERE datname = current_database()",
        deadline);
    if (database.Text(0, 1) != "t")
        throw CentralError("central database " + db.ShownUrl() +
                           ": station and reader logins must not make temporary tables or schemas there, and only "
                           "the database's owner can take that away: run central init as its owner or a superuser");
    db.Execute("REVOKE TEMPORARY, CREATE ON DATABASE " + database.Text(0, 0) + " FROM PUBLIC, " + kStationRole + ", " +
                   kReaderRole,
               deadline);
    const std::string roles[] = {kStationRole, kReaderRole};
    const PgResult logins = db.Execute(kMemberLogins, {roles[0], roles[1]}, deadline);
    for (int i = 0; i < logins.Rows(); ++i)
        if (logins.Text(i, 2) == "t")
            db.Execute("REVOKE TEMPORARY, CREATE ON DATABASE " + database.Text(0, 0) + " FROM " + logins.Text(i, 0),
                       deadline);
    // The second reading catches rights that come through some other role. If a login is in a role
    // `builders` that holds TEMPORARY, the REVOKE from the login itself changes nothing, its third
    // column is still "t", and init stops with the login's name.
    const PgResult after = db.Execute(kMemberLogins, {roles[0], roles[1]}, deadline);
    for (int i = 0; i < after.Rows(); ++i)
        if (after.Text(i, 2) == "t")
            throw CentralError("central database " + db.ShownUrl() + ": login " + after.Text(i, 0) +
                               " may still make temporary tables or schemas there, through a role of its own: take "
                               "TEMPORARY and CREATE on the database from that role");
}

// Lists only functions PUBLIC may still execute, so after one run as superuser the list is empty
// and later runs by an ordinary administrator return early without a note. Lacking superuser
// rights is reported in the outcome here, not thrown as in TakeDatabaseRights.
void TakeLargeObjects(PgConnection& db, CentralInitOutcome& outcome, InitDeadline deadline)
{
    const std::vector<std::string> functions = Column(db.Execute(kLargeObjectFunctions, deadline));
    if (functions.empty())
        return;
    // The functions are the system's: only a superuser may change who calls them.
    if (db.Execute("SELECT rolsuper FROM pg_roles WHERE rolname = current_user", deadline).Text(0, 0) != "t") {
        outcome.largeObjectsKept = "every login may still make large objects (lo_create and the rest); only a "
                                   "superuser can take them away: run central init once as a superuser";
        return;
    }
    // Each text is a full signature with argument types, so overloads such as lo_get(oid) and
    // lo_get(oid, bigint, integer) are revoked one by one.
    for (const std::string& function : functions)
        db.Execute("REVOKE EXECUTE ON FUNCTION " + function + " FROM PUBLIC", deadline);
}

void LimitConnections(PgConnection& db, int limit, CentralInitOutcome& outcome, InitDeadline deadline)
{
    outcome.connectionLimit = limit;
    const PgResult logins = db.Execute(kMemberLogins, {std::string(kStationRole), std::string(kReaderRole)}, deadline);
    for (int i = 0; i < logins.Rows(); ++i) {
        // Any different value is changed, in both directions: with a limit of 5, a login at -1 (no
        // limit) and one at 3 both end at 5. Equal values need no ALTER ROLE, but the login is
        // still listed as limited.
        if (logins.Number(i, 1) != limit)
            db.Execute("ALTER ROLE " + logins.Text(i, 0) + " CONNECTION LIMIT " + std::to_string(limit), deadline);
        outcome.limited.push_back(logins.Text(i, 0));
    }
}

}  // namespace

// Revokes run last, so a login named in both `grants` and `revokes` ends without the station role
// and without stations. Revoke does not touch the reader role.
void ApplyLogins(PgConnection& db, const InitSite& site, const CentralInitRequest& request,
                 CentralInitOutcome& outcome, InitDeadline deadline)
{
    for (const StationGrant& grant : request.grants)
        Grant(db, site, grant, outcome, deadline);
    for (const std::string& login : request.readers)
        if (GrantRole(db, login, kReaderRole, deadline))
            outcome.readers.push_back(login);
    for (const std::string& login : request.revokes)
        Revoke(db, site, login, outcome, deadline);
}

// Grouping compares each row only with the last entry, so it depends on the ORDER BY. Rows (a, 1),
// (a, 2), (b, 1) become a with 1 and 2, then b with 1.
void ListLogins(PgConnection& db, const InitSite& site, CentralInitOutcome& outcome, InitDeadline deadline)
{
    const PgResult bound = db.Execute("SELECT login, station FROM " + site.quoted +
                                          ".upgradetool_logins ORDER BY login, station",
                                      deadline);
    for (int i = 0; i < bound.Rows(); ++i) {
        if (outcome.stations.empty() || outcome.stations.back().first != bound.Text(i, 0))
            outcome.stations.push_back({bound.Text(i, 0), {}});
        outcome.stations.back().second.push_back(bound.Text(i, 1));
    }
    // Row-level security does not apply to superusers or roles with BYPASSRLS, so the station
    // policies do not bind these members.
    outcome.unheld = Column(db.Execute(
        "SELECT r.rolname FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
        "WHERE m.roleid = $1::regrole AND (r.rolsuper OR r.rolbypassrls) ORDER BY r.rolname",
        {std::string(kStationRole)}, deadline));
    outcome.withoutStation = Column(db.Execute(
        "SELECT r.rolname FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member WHERE m.roleid = $1::regrole "
        "AND NOT EXISTS (SELECT FROM " + site.quoted + ".upgradetool_logins l WHERE l.login = r.rolname::text) "
        "ORDER BY r.rolname",
        {std::string(kStationRole)}, deadline));
}

// The logins are found by their memberships at the time of the call, so one that gets a role
// afterwards stays unrestricted until the next call.
void RestrictLogins(PgConnection& db, int connectionLimit, CentralInitOutcome& outcome, InitDeadline deadline)
{
    TakeDatabaseRights(db, deadline);
    TakeLargeObjects(db, outcome, deadline);
    LimitConnections(db, connectionLimit, outcome, deadline);
}

}  // namespace KelmorToolSet
