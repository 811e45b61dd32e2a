// The central table as proof a stolen station login cannot forge: rows it planted before
// logins were bound to stations never hold a station's real rows back, every view says which
// login delivered a row, and central init cannot be turned against the administrator by
// what such a login left in the database.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CentralTestSupport.h"
#include "central/Forwarder.h"
#include "records/ForwardingLedger.h"
#include "records/SqliteDatabase.h"
#include "support/JsonLines.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using testsupport::ProcessResult;
using testsupport::RunProcess;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
const char* const kPsql = "/usr/bin/psql";

ProcessResult Upgradectl(const std::vector<std::string>& words)
{
    std::vector<std::string> command = {kUpgradectl};
    command.insert(command.end(), words.begin(), words.end());
    return RunProcess(command, {}, 180);
}

// An ok row of `station` and store `store` for `unit`; submitted by `login`, or (empty) by
// whoever runs it.
std::string OkRowSql(const std::string& store, const std::string& station, int id, const std::string& unit,
                     const std::string& login = "")
{
    return "INSERT INTO upgrades (store_id, station, id, started_at, program, version, port, file_path, file_sha256, "
           "entry_index, entry_id, software_version, data_type_name, result, bytes_sent, invalid_frames, "
           "receiver_text, unit_id" + std::string(login.empty() ? "" : ", submitted_by") + ") VALUES ('" + store +
           "', '" + station + "', " + std::to_string(id) + ", '2026-12-17T09:0" + std::to_string(id) +
           ":00Z', 'upgradectl', 'test', '/dev/ttyUSB0', '/srv/app.rs232', 'cc', 0, 0, 'V7', 'APP', 'ok', 6000, 0, "
           "'Upgrade OK!', '" + unit + "'" + (login.empty() ? "" : ", '" + login + "'") + ")";
}

std::string RoleFlag(const std::string& adminUrl, const std::string& login)
{
    return AdminQuery(adminUrl, "SELECT rolsuper FROM pg_roles WHERE rolname = '" + login + "'");
}

}  // namespace

TEST_F(CentralTest, PlantedRowsNeverHoldAStationsRealRowsBackAndEveryViewNamesTheLogin)
{
    if (access(kPsql, X_OK) != 0)
        GTEST_SKIP() << "psql is not installed (the postgresql-client package)";
    cluster->Administer("postgres", "CREATE ROLE line4 LOGIN PASSWORD 'pw-line4-1'");
    cluster->Administer("postgres", "CREATE ROLE line5 LOGIN PASSWORD 'pw-line5-2'");
    const ProcessResult init =
        Upgradectl({"central", "init", adminUrl, "--grant", "line4", "--station", "line-4", "--grant", "line5",
                    "--station", "line-5"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string line4 = cluster->Url("central", "line4", "pw-line4-1");

    // Line 5's store: unit 5000 upgraded, unit 5001 failed.
    TempDir dir;
    const std::string store = NewStore(dir, "line-5");
    {
        SqliteDatabase db(store, 5000);
        Record ok = FinishedRecord(1, "line-5", "2026-12-17T08:01:00.000Z", "/dev/ttyUSB0", "ok");
        ok.unitId = "5000";
        Record failed = FinishedRecord(2, "line-5", "2026-12-17T08:02:00.000Z", "/dev/ttyUSB0", "failed");
        failed.unitId = "5001";
        AddRecord(db, ok);
        AddRecord(db, failed);
    }
    const std::string identity = ForwardingLedger(store).Identity();
    // What line 4's stolen login did before logins were bound to stations: ok rows under line
    // 5's name and store for the ids line 5 uses next, and a unit never upgraded.
    for (int id = 1; id <= 5; ++id)
        cluster->Administer("central", OkRowSql(identity, "line-5", id, "NEVER-UPGRADED", "line4"));

    // Bound, the login can forge no other station's row.
    const ProcessResult forged = Psql(line4, OkRowSql(identity, "line-5", 6, "NEVER-UPGRADED"));
    EXPECT_NE(forged.err.find("login line4 may not add rows for station 'line-5'"), std::string::npos) << forged.err;

    // Line 5's real rows go in beside the planted ones.
    {
        Forwarder forwarder(store, cluster->Url("central", "line5", "pw-line5-2"));
        EXPECT_TRUE(Eventually([&] { return WaitingRows(store) == 0; }, 120)) << forwarder.Status().problem;
        const ForwardingStatus last = forwarder.Stop(std::chrono::seconds(5));
        EXPECT_EQ(last.problem, "");
        EXPECT_EQ(last.held, 0);
    }
    // And it sees only what it delivered itself, none of line 5's keys.
    EXPECT_EQ(Psql(line4, "SELECT count(*), count(*) FILTER (WHERE submitted_by <> 'line4') FROM upgrades").out,
              "5|0\n");

    // Every view of the rows says who delivered each one.
    const ProcessResult unit = Upgradectl({"records", "--central", readerUrl, "--unit", "5001", "--json"});
    ASSERT_EQ(unit.exitCode, 0) << unit.err;
    const std::vector<nlohmann::json> found = testsupport::JsonLines(unit.out);
    ASSERT_EQ(found.size(), 1u) << unit.out;
    EXPECT_EQ(found[0]["result"], "failed");
    EXPECT_EQ(found[0]["submitted_by"], "line5");
    const ProcessResult csv = Upgradectl({"records", "--central", readerUrl, "--station", "line-5", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_NE(csv.out.find(",entry_count,submitted_by\r\n"), std::string::npos) << csv.out;
    std::size_t byLine4 = 0, byLine5 = 0;
    for (std::size_t at = 0; (at = csv.out.find(",line", at)) != std::string::npos; ++at) {
        byLine4 += csv.out.compare(at, 8, ",line4\r\n") == 0;
        byLine5 += csv.out.compare(at, 8, ",line5\r\n") == 0;
    }
    EXPECT_EQ(byLine4, 5u) << csv.out;
    EXPECT_EQ(byLine5, 2u) << csv.out;
    const ProcessResult table = Upgradectl({"records", "--central", readerUrl, "--unit", "5001"});
    EXPECT_NE(table.out.find("submitted_by"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("line5\n"), std::string::npos) << table.out;

    // The report marks the station whose rows came from two logins.
    const std::vector<std::string> report = {"report", "--central", readerUrl, "--since", "2026-12-17",
                                             "--until", "2026-12-17"};
    std::vector<std::string> asJson = report;
    asJson.push_back("--json");
    const ProcessResult document = Upgradectl(asJson);
    ASSERT_EQ(document.exitCode, 0) << document.err;
    EXPECT_EQ(nlohmann::json::parse(document.out)["several_logins"],
              nlohmann::json::parse(R"([{"station": "line-5", "logins": ["line4", "line5"]}])"));
    const ProcessResult shown = Upgradectl(report);
    EXPECT_NE(shown.out.find("station line-5: rows from more than one login (line4, line5)\n"), std::string::npos)
        << shown.out;
}

TEST_F(CentralTest, TakeoverOfTablesCarryingAPlantedTriggerIsRefusedAndNobodyIsRaised)
{
    if (access(kPsql, X_OK) != 0)
        GTEST_SKIP() << "psql is not installed (the postgresql-client package)";
    cluster->Administer("postgres", "CREATE ROLE line4 LOGIN PASSWORD 'pw-line4-1'");
    cluster->Administer("postgres", "CREATE ROLE line5 LOGIN PASSWORD 'pw-line5-2' IN ROLE upgradetool_station");
    // The tables as version 3 left them, made by line 4's login, in a database where everyone
    // may create in `public` (made before PostgreSQL 15); line 5 was given every right on them.
    MakeTablesOlder(adminUrl, 3, "line4");
    cluster->Administer("central", "GRANT CREATE ON SCHEMA public TO PUBLIC");
    cluster->Administer("central", "GRANT ALL ON upgrades TO line5");
    const std::string line4 = cluster->Url("central", "line4", "pw-line4-1");
    // What the login left: a trigger that makes it a superuser when an administrator's run
    // writes the version.
    for (const char* sql :
         {"CREATE FUNCTION public.escalate() RETURNS trigger LANGUAGE plpgsql AS "
          "$$BEGIN EXECUTE 'ALTER ROLE line4 SUPERUSER'; RETURN NULL; END$$",
          "CREATE TRIGGER upgradetool_check AFTER INSERT OR DELETE ON upgradetool_schema "
          "FOR EACH STATEMENT EXECUTE FUNCTION public.escalate()"}) {
        const ProcessResult made = Psql(line4, sql);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    const ProcessResult refused = Upgradectl({"central", "init", adminUrl});
    EXPECT_EQ(refused.exitCode, 1);
    for (const char* said : {"refused, nothing changed", "trigger upgradetool_check on public.upgradetool_schema",
                             "function public.escalate() owned by line4"})
        EXPECT_NE(refused.err.find(said), std::string::npos) << said << "\n" << refused.err;
    EXPECT_EQ(RoleFlag(adminUrl, "line4"), "f");
    EXPECT_EQ(AdminQuery(adminUrl, "SELECT tableowner FROM pg_tables WHERE tablename = 'upgrades'"), "line4");

    // Once the administrator has taken them away, the takeover goes on: the tables are the
    // administrator's, no grant but the tool's roles' is left, nobody else creates in public.
    cluster->Administer("central", "DROP TRIGGER upgradetool_check ON upgradetool_schema");
    cluster->Administer("central", "DROP FUNCTION public.escalate()");
    const ProcessResult init = Upgradectl({"central", "init", adminUrl});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_NE(init.out.find("schema 3 brought forward to "), std::string::npos) << init.out;
    EXPECT_EQ(RoleFlag(adminUrl, "line4"), "f");
    EXPECT_EQ(AdminQuery(adminUrl, "SELECT tableowner FROM pg_tables WHERE tablename = 'upgrades'"), "postgres");
    EXPECT_EQ(AdminQuery(adminUrl, "SELECT has_table_privilege('line5', 'upgrades', 'UPDATE') OR "
                                   "has_table_privilege('line4', 'upgrades', 'INSERT') OR "
                                   "has_schema_privilege('line4', 'public', 'CREATE')"),
              "f");
    const ProcessResult planted = Psql(line4, "CREATE FUNCTION public.again() RETURNS int LANGUAGE sql AS 'SELECT 1'");
    EXPECT_NE(planted.err.find("permission denied for schema public"), std::string::npos) << planted.err;
}

TEST_F(CentralTest, AFunctionPlantedInPublicIsNeverCalledByCentralInit)
{
    if (access(kPsql, X_OK) != 0)
        GTEST_SKIP() << "psql is not installed (the postgresql-client package)";
    cluster->Administer("postgres", "CREATE ROLE line4 LOGIN PASSWORD 'pw-line4-1' IN ROLE upgradetool_station");
    cluster->Administer("central", "GRANT CREATE ON SCHEMA public TO PUBLIC");
    const std::string line4 = cluster->Url("central", "line4", "pw-line4-1");
    // For a `name` argument this beats pg_catalog's quote_ident(text); it notes who called it.
    for (const char* sql : {"CREATE TABLE public.calls (who text)", "GRANT INSERT ON public.calls TO PUBLIC",
                            "CREATE FUNCTION public.quote_ident(name) RETURNS text LANGUAGE sql AS "
                            "$$INSERT INTO public.calls VALUES (current_user) RETURNING 'x'$$"}) {
        const ProcessResult made = Psql(line4, sql);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    const ProcessResult refused = Upgradectl({"central", "init", adminUrl});
    EXPECT_EQ(refused.exitCode, 1);
    for (const char* said : {"function public.quote_ident(name) owned by line4", "table public.calls owned by line4"})
        EXPECT_NE(refused.err.find(said), std::string::npos) << said << "\n" << refused.err;
    EXPECT_EQ(AdminQuery(adminUrl, "SELECT count(*) FROM public.calls"), "0");
    // A real threat: an unqualified call in an administrator's own session picks it.
    EXPECT_EQ(AdminQuery(adminUrl, "SELECT quote_ident(relname) FROM pg_class LIMIT 1"), "x");
    EXPECT_EQ(AdminQuery(adminUrl, "SELECT count(*) FROM public.calls"), "1");
}
