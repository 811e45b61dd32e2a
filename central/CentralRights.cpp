// The rights central init sets on every run (CentralInitParts.h): nothing kept from before,
// nothing anyone else gave.
#include "CentralInitParts.h"

namespace KelmorToolSet {

namespace {

// Every grantee on the tool's tables and their columns but the owner: (table, grantee).
constexpr const char* kGrantees =
    "SELECT DISTINCT c.oid::regclass::text, CASE WHEN a.grantee = 0 THEN 'PUBLIC' "
    " ELSE quote_ident(pg_get_userbyid(a.grantee)) END "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "LEFT JOIN pg_attribute col ON col.attrelid = c.oid AND col.attacl IS NOT NULL, "
    "LATERAL (SELECT grantee FROM aclexplode(c.relacl) UNION SELECT grantee FROM aclexplode(col.attacl)) AS a "
    "WHERE n.nspname = $1 AND c.relkind = 'r' AND c.relname = ANY($2::text[]) AND a.grantee <> c.relowner "
    "ORDER BY 1, 2";

// Who may create in the schema but its owner and the administrator.
constexpr const char* kSchemaCreators =
    "SELECT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(a.grantee)) END "
    "FROM pg_namespace n, aclexplode(n.nspacl) AS a "
    "WHERE n.nspname = $1 AND a.privilege_type = 'CREATE' AND a.grantee <> n.nspowner "
    " AND a.grantee <> (SELECT oid FROM pg_roles WHERE rolname = current_user) ORDER BY 1";

// The stations the caller's login may add rows for, read once per statement by the policy.
// Its owner's rights read the administrator's table; session_user stays the caller's.
std::string MyStationsFunction(const std::string& schema)
{
    return "CREATE FUNCTION " + schema + ".upgradetool_my_stations() RETURNS text[] "
           "LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$ "
           "SELECT coalesce(array_agg(station), '{}') FROM " + schema + ".upgradetool_logins "
           "WHERE login = session_user::text $body$";
}

// The same for one row, when the statement's list does not hold its station: refused, in words
// the station shows.
std::string MayWriteFunction(const std::string& schema)
{
    return "CREATE FUNCTION " + schema + ".upgradetool_may_write(wanted text) RETURNS boolean "
           "LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$\n"
           "BEGIN\n"
           "    IF EXISTS (SELECT FROM " + schema + ".upgradetool_logins AS l "
           "WHERE l.login = session_user::text AND l.station = wanted) THEN\n"
           "        RETURN true;\n"
           "    END IF;\n"
           "    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = format("
           "'login %s may not add rows for station %L (an administrator runs upgradectl central init ADMIN_URL "
           "--grant %s --station %L)', session_user, wanted, session_user, wanted);\n"
           "END\n$body$";
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

void RevokeOthers(PgConnection& db, const InitSite& site, InitDeadline deadline)
{
    std::string tables = "{";
    for (const std::string& table : ToolTables(site))
        tables += (tables.size() > 1 ? "," : "") + table;
    const PgResult grants = db.Execute(kGrantees, {site.name, tables + "}"}, deadline);
    for (int i = 0; i < grants.Rows(); ++i)
        db.Execute("REVOKE ALL ON TABLE " + grants.Text(i, 0) + " FROM " + grants.Text(i, 1) + " CASCADE", deadline);
}

// What the server fills in for a station, and nothing else of anyone's.
void ResetDefaults(PgConnection& db, const std::string& upgrades, InitDeadline deadline)
{
    std::string change = "ALTER TABLE " + upgrades +
                         " ALTER COLUMN submitted_by SET DEFAULT session_user, ALTER COLUMN received_at SET DEFAULT now()";
    const PgResult others =
        db.Execute("SELECT quote_ident(attname) FROM pg_attribute WHERE attrelid = $1::regclass AND attnum > 0 "
                   "AND NOT attisdropped AND atthasdef AND attname NOT IN ('submitted_by', 'received_at')",
                   {upgrades}, deadline);
    for (const std::string& column : Column(others))
        change += ", ALTER COLUMN " + column + " DROP DEFAULT";
    db.Execute(change, deadline);
}

void GrantOurs(PgConnection& db, const std::string& schema, InitDeadline deadline)
{
    const std::string upgrades = schema + ".upgrades", versions = schema + ".upgradetool_schema";
    const std::string station(kStationRole), reader(kReaderRole);
    // Every column a station sends; `submitted_by` and `received_at` are the server's.
    const std::string sent =
        db.Execute("SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute "
                   "WHERE attrelid = $1::regclass AND attnum > 0 AND NOT attisdropped "
                   "AND attname NOT IN ('submitted_by', 'received_at')",
                   {upgrades}, deadline)
            .Text(0, 0);
    db.Execute("GRANT INSERT (" + sent + ") ON " + upgrades + " TO " + station, deadline);
    // Rows as the policies show them: a station its own, a reader every one.
    db.Execute("GRANT SELECT ON " + upgrades + ", " + versions + " TO " + station + ", " + reader, deadline);
    db.Execute("GRANT USAGE ON SCHEMA " + schema + " TO " + station + ", " + reader, deadline);
}

// The policies and the function they ask, made again from nothing: whatever was there under
// their names goes.
void MakePolicies(PgConnection& db, const InitSite& site, InitDeadline deadline)
{
    const std::string upgrades = site.quoted + ".upgrades";
    const std::string mayWrite = site.quoted + ".upgradetool_may_write(text)";
    const std::string myStations = site.quoted + ".upgradetool_my_stations()";
    for (const char* policy : {"upgradetool_station_adds", "upgradetool_station_reads", "upgradetool_reader_reads"})
        db.Execute(std::string("DROP POLICY IF EXISTS ") + policy + " ON " + upgrades, deadline);
    db.Execute("DROP FUNCTION IF EXISTS " + site.quoted + ".upgradetool_own_rows(uuid, bigint[])", deadline);
    for (const std::string& function : {mayWrite, myStations})
        db.Execute("DROP FUNCTION IF EXISTS " + function, deadline);
    db.Execute(MayWriteFunction(site.quoted), deadline);
    db.Execute(MyStationsFunction(site.quoted), deadline);
    for (const std::string& function : {mayWrite, myStations}) {
        db.Execute("REVOKE ALL ON FUNCTION " + function + " FROM PUBLIC", deadline);
        db.Execute("GRANT EXECUTE ON FUNCTION " + function + " TO " + kStationRole, deadline);
    }
    db.Execute("ALTER TABLE " + upgrades + " ENABLE ROW LEVEL SECURITY", deadline);
    // The list is a sub-select, read once per statement; a station not in it goes to the
    // check that says why.
    db.Execute("CREATE POLICY upgradetool_station_adds ON " + upgrades + " FOR INSERT TO " + kStationRole +
                   " WITH CHECK (submitted_by = session_user::text AND (station = ANY ((SELECT " + myStations +
                   ")::text[]) OR " + site.quoted + ".upgradetool_may_write(station)))",
               deadline);
    db.Execute("CREATE POLICY upgradetool_station_reads ON " + upgrades + " FOR SELECT TO " + kStationRole +
                   " USING (submitted_by = session_user::text)",
               deadline);
    db.Execute("CREATE POLICY upgradetool_reader_reads ON " + upgrades + " FOR SELECT TO " + kReaderRole +
                   " USING (true)",
               deadline);
}

// Databases made before PostgreSQL 15 let everyone create objects in `public`: a station could
// put functions there that others' queries pick up.
void CloseSchema(PgConnection& db, const InitSite& site, InitDeadline deadline)
{
    const std::vector<std::string> creators = Column(db.Execute(kSchemaCreators, {site.name}, deadline));
    if (creators.empty())
        return;
    const bool owner =
        db.Execute("SELECT pg_has_role(current_user, nspowner, 'MEMBER') FROM pg_namespace WHERE nspname = $1",
                   {site.name}, deadline)
            .Text(0, 0) == "t";
    if (!owner)
        throw CentralError("central database " + db.ShownUrl() + ": " + Joined(creators) +
                           " may create objects in schema " + site.quoted +
                           ", and only its owner can take that away: run central init as the schema's owner or a "
                           "superuser");
    for (const std::string& creator : creators)
        db.Execute("REVOKE CREATE ON SCHEMA " + site.quoted + " FROM " + creator, deadline);
}

}  // namespace

void SetRights(PgConnection& db, const InitSite& site, InitDeadline deadline)
{
    RevokeOthers(db, site, deadline);
    ResetDefaults(db, site.quoted + ".upgrades", deadline);
    GrantOurs(db, site.quoted, deadline);
    MakePolicies(db, site, deadline);
    CloseSchema(db, site, deadline);
}

}  // namespace KelmorToolSet
