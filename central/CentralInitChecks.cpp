// What central init will not work beside (CentralInitParts.h). A station's login that owned
// the tables (older versions made them so) could leave anything on them, and in a database
// where everyone may create in the schema anyone could leave functions and operators there
// for an administrator's or a reader's query to pick up. None of it is kept or run: init
// refuses and says what it found, before it changes anything.
#include "CentralInitParts.h"

#include "records/RecordFields.h"

namespace KelmorToolSet {

namespace {

// The tool's tables of `site` as row sources: $1 the schema's name, $2 the tables' names.
constexpr const char* kOurs =
    "WITH ours AS (SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = $1 AND c.relkind = 'r' AND c.relname = ANY($2::text[])) ";

// Everything on the tables the tool did not put there: $3 the policies it made, $4 the
// columns it knows. The primary keys are its own; NOT NULL is a column's.
constexpr const char* kOnTables =
    "SELECT format('trigger %I on %s', tgname, tgrelid::regclass) FROM pg_trigger "
    " WHERE tgrelid IN (SELECT oid FROM ours) AND NOT tgisinternal "
    "UNION ALL SELECT format('rule %I on %s', rulename, ev_class::regclass) FROM pg_rewrite "
    " WHERE ev_class IN (SELECT oid FROM ours) "
    "UNION ALL SELECT format('policy %I on %s', polname, polrelid::regclass) FROM pg_policy "
    " WHERE polrelid IN (SELECT oid FROM ours) AND polname <> ALL($3::text[]) "
    "UNION ALL SELECT format('constraint %I on %s', conname, conrelid::regclass) FROM pg_constraint "
    " WHERE conrelid IN (SELECT oid FROM ours) AND contype NOT IN ('p', 'n') "
    "UNION ALL SELECT format('unique index %s', indexrelid::regclass) FROM pg_index "
    " WHERE indrelid IN (SELECT oid FROM ours) AND indisunique AND NOT indisprimary "
    "UNION ALL SELECT format('column %I of %s', attname, attrelid::regclass) FROM pg_attribute "
    " WHERE attrelid IN (SELECT oid FROM ours) AND attnum > 0 AND NOT attisdropped "
    " AND (attname <> ALL($4::text[]) OR attidentity <> '' OR attgenerated <> '')";

// Objects in the schema whose owner is neither the administrator, nor the schema's owner (the
// database's owner for pg_database_owner), nor a superuser: $3 the tool's functions. The
// tool's tables, their indexes and their row types are taken over instead.
constexpr const char* kOthersObjects =
    ", n AS (SELECT oid, CASE WHEN nspowner = 'pg_database_owner'::regrole "
    "  THEN (SELECT datdba FROM pg_database WHERE datname = current_database()) ELSE nspowner END AS owner "
    "  FROM pg_namespace WHERE nspname = $1), "
    "mine AS (SELECT to_regprocedure(f) AS oid FROM unnest($3::text[]) AS f), "
    "objects (classid, objid, owner) AS ("
    " SELECT 'pg_class'::regclass, c.oid, c.relowner FROM pg_class c, n WHERE c.relnamespace = n.oid "
    "  AND c.oid NOT IN (SELECT oid FROM ours) "
    "  AND NOT EXISTS (SELECT FROM pg_index i WHERE i.indexrelid = c.oid AND i.indrelid IN (SELECT oid FROM ours)) "
    " UNION ALL SELECT 'pg_proc'::regclass, p.oid, p.proowner FROM pg_proc p, n WHERE p.pronamespace = n.oid "
    "  AND NOT EXISTS (SELECT FROM mine WHERE mine.oid = p.oid) "
    " UNION ALL SELECT 'pg_type'::regclass, t.oid, t.typowner FROM pg_type t, n WHERE t.typnamespace = n.oid "
    "  AND t.typrelid = 0 AND NOT EXISTS (SELECT FROM pg_type e WHERE e.typarray = t.oid) "
    " UNION ALL SELECT 'pg_operator'::regclass, o.oid, o.oprowner FROM pg_operator o, n WHERE o.oprnamespace = n.oid "
    " UNION ALL SELECT 'pg_opclass'::regclass, o.oid, o.opcowner FROM pg_opclass o, n WHERE o.opcnamespace = n.oid "
    " UNION ALL SELECT 'pg_opfamily'::regclass, o.oid, o.opfowner FROM pg_opfamily o, n WHERE o.opfnamespace = n.oid "
    " UNION ALL SELECT 'pg_collation'::regclass, o.oid, o.collowner FROM pg_collation o, n "
    "  WHERE o.collnamespace = n.oid "
    " UNION ALL SELECT 'pg_conversion'::regclass, o.oid, o.conowner FROM pg_conversion o, n "
    "  WHERE o.connamespace = n.oid "
    " UNION ALL SELECT 'pg_ts_config'::regclass, o.oid, o.cfgowner FROM pg_ts_config o, n "
    "  WHERE o.cfgnamespace = n.oid "
    " UNION ALL SELECT 'pg_ts_dict'::regclass, o.oid, o.dictowner FROM pg_ts_dict o, n "
    "  WHERE o.dictnamespace = n.oid "
    " UNION ALL SELECT 'pg_statistic_ext'::regclass, o.oid, o.stxowner FROM pg_statistic_ext o, n "
    "  WHERE o.stxnamespace = n.oid) "
    "SELECT format('%s owned by %I', pg_describe_object(classid, objid, 0), pg_get_userbyid(objects.owner)) "
    "FROM objects JOIN pg_roles r ON r.oid = objects.owner, n "
    "WHERE NOT r.rolsuper AND objects.owner <> n.owner AND r.rolname <> current_user ORDER BY 1";

// A schema of the database, or the database itself, that a station's login owns: its owner
// may change what every session there resolves and runs.
constexpr const char* kStationOwned =
    "SELECT format('%s owned by %I, a station login', what, r.rolname) FROM ("
    " SELECT 'schema ' || quote_ident(nspname) AS what, nspowner AS owner FROM pg_namespace "
    " UNION ALL SELECT 'database ' || quote_ident(datname), datdba FROM pg_database "
    "  WHERE datname = current_database()) AS o JOIN pg_roles r ON r.oid = o.owner "
    "WHERE to_regrole($1) IS NOT NULL AND NOT r.rolsuper AND pg_has_role(r.oid, to_regrole($1), 'MEMBER') "
    "ORDER BY 1";

// PostgreSQL's array form of `items`, each quoted.
std::string TextArray(const std::vector<std::string>& items)
{
    std::string array = "{";
    for (const std::string& item : items) {
        array += array.size() > 1 ? ",\"" : "\"";
        for (char c : item)
            array += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        array += '"';
    }
    return array + "}";
}

std::vector<std::string> KnownColumns()
{
    std::vector<std::string> columns;
    for (const RecordColumn& column : CentralColumns())
        columns.emplace_back(column.name);
    columns.insert(columns.end(), {"store_id", "received_at", "submitted_by", "version", "login"});
    return columns;
}

}  // namespace

std::vector<std::string> ToolTables(const InitSite& site)
{
    std::vector<std::string> tables;
    if (site.version >= 1)
        tables = {"upgrades", "upgradetool_schema"};
    if (site.version >= 6)
        tables.emplace_back("upgradetool_logins");
    return tables;
}

std::vector<std::string> ToolFunctions(const InitSite& site)
{
    if (site.version >= 6)
        return {site.quoted + ".upgradetool_may_write(text)", site.quoted + ".upgradetool_my_stations()"};
    if (site.version >= 4)
        return {site.quoted + ".upgradetool_own_rows(uuid, bigint[])"};
    return {};
}

std::vector<std::string> ToolPolicies(const InitSite& site)
{
    if (site.version >= 6)
        return {"upgradetool_station_adds", "upgradetool_station_reads", "upgradetool_reader_reads"};
    return {};
}

std::vector<std::string> Column(const PgResult& rows)
{
    std::vector<std::string> texts;
    for (int i = 0; i < rows.Rows(); ++i)
        texts.push_back(rows.Text(i, 0));
    return texts;
}

std::vector<std::string> FoundTurns(PgConnection& db, const InitSite& site, InitDeadline deadline)
{
    const std::string tables = TextArray(ToolTables(site));
    std::vector<std::string> found = Column(db.Execute(
        std::string(kOurs) + kOnTables,
        {site.name, tables, TextArray(ToolPolicies(site)), TextArray(KnownColumns())}, deadline));
    for (const std::string& line : Column(db.Execute(std::string(kOurs) + kOthersObjects,
                                                     {site.name, tables, TextArray(ToolFunctions(site))}, deadline)))
        found.push_back(line);
    for (const std::string& line : Column(db.Execute(kStationOwned, {std::string(kStationRole)}, deadline)))
        found.push_back(line);
    return found;
}

}  // namespace KelmorToolSet
