// Stations that can only add their own rows: the tables and the roles made by `upgradectl
// central init` as an administrator, a station's login tried through the real psql client, a
// station waiting for init, every row naming the login that delivered it, and a login bound to
// the stations it may add rows for.
#include <filesystem>

#include <unistd.h>

#include "CentralTestSupport.h"
#include "central/CentralSchema.h"
#include "central/Forwarder.h"
#include "central/PgConnection.h"
#include "records/SqliteDatabase.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using testsupport::ProcessResult;
using testsupport::RunProcess;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
// The psql test checks that this can be executed and is skipped otherwise.
const char* const kPsql = "/usr/bin/psql";
using Clock = PgConnection::Clock;

// A point in time, not a duration, so it is called afresh for each connection and statement; a
// stored value would leave later statements less than the sixty seconds.
auto Soon()
{
    return Clock::now() + std::chrono::seconds(60);
}

// Keeps the order of `words`, which matters because a --station belongs to the --grant before it.
// The exit code is left to the caller, as several tests want a refusal.
ProcessResult CentralInit(const std::vector<std::string>& words)
{
    std::vector<std::string> command = {kUpgradectl, "central", "init"};
    command.insert(command.end(), words.begin(), words.end());
    return RunProcess(command, {}, 180);
}

// A store of `rows` finished rows of `station`.
std::string StoreWithRows(const TempDir& dir, const std::string& station, int rows)
{
    const std::string path = NewStore(dir, station);
    SqliteDatabase store(path, 5000);
    // The id becomes the last digit of the minute, so id 2 starts at 08:02. `rows` must stay below
    // 10, since 10 would give the malformed minute "010".
    for (int id = 1; id <= rows; ++id)
        AddRecord(store, FinishedRecord(id, station, "2026-12-17T08:0" + std::to_string(id) + ":00.000Z",
                                        "/dev/ttyUSB0", "ok"));
    return path;
}

// Retries come 100 to 500 milliseconds apart, so a forwarder that has met a problem notices soon
// when a test puts the database right.
ForwarderSettings Quick()
{
    ForwarderSettings settings;
    settings.firstRetry = std::chrono::milliseconds(100);
    settings.longestRetry = std::chrono::milliseconds(500);
    return settings;
}

// Waits on the store's unsent count rather than the forwarder's own, then demands that the
// forwarder ended without a problem. A failure is recorded but does not end the calling test.
void ForwardAll(const std::string& store, const std::string& url)
{
    Forwarder forwarder(store, url, Quick());
    EXPECT_TRUE(Eventually([&] { return WaitingRows(store) == 0; }, 120)) << forwarder.Status().problem;
    EXPECT_EQ(forwarder.Stop(std::chrono::seconds(5)).problem, "");
}

// A row of `station` as the forwarder inserts it, `extra` naming more columns and their values.
std::string InsertSql(const std::string& station = "psql-line", const std::string& extraColumns = "",
                      const std::string& extraValues = "")
{
    // The store id and row id are fixed, so the same login inserting twice meets the conflict,
    // while another login does not, because submitted_by is part of the key. RETURNING prints the
    // key for a row that went in and nothing for one that was skipped. `station` is pasted in as
    // it stands and must hold no quote; both extras must begin with a comma and match in number.
    return "INSERT INTO upgrades (store_id, station, id, started_at, program, version, port, file_path, "
           "file_sha256, entry_index, entry_id, software_version, data_type_name, result, bytes_sent, "
           "invalid_frames, receiver_text" + extraColumns + ") VALUES ('6c1f6f0e-93a1-4c55-8d0e-0b7a7c3c9d11', '" +
           station + "', 7, now(), 'upgradectl', 'test', '/dev/ttyUSB0', '/srv/app.rs232', 'cc', 0, 0, 'V7', "
           "'APP', 'ok', 6000, 0, 'Upgrade OK!'" + extraValues +
           ") ON CONFLICT (station, id, store_id, submitted_by) DO NOTHING RETURNING station, id";
}

}  // namespace

// Runs through the raw client, so what holds the station back is the database's own rights and
// checks, not the forwarder's good manners. The allowed insert comes first, because the later
// reads depend on that row.
TEST_F(CentralTest, StationLoginMayOnlyAddRows)
{
    // A machine without the client skips the test instead of failing it.
    if (access(kPsql, X_OK) != 0)
        GTEST_SKIP() << "psql is not installed (the postgresql-client package)";
    // The forwarder's kind of insert: the row goes in once, and a second time nothing happens.
    const ProcessResult first = Psql(url, InsertSql());
    // The exit code is 0 for the repeated insert too, so the printed key is what tells a new row
    // from a skipped one.
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, "psql-line|7\n");
    const ProcessResult again = Psql(url, InsertSql());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "");
    // Another login's row under the same key: the station neither sees it nor is held by it.
    cluster->Administer("central", InsertSql("psql-line", ", submitted_by", ", 'line5'"));
    // The table now holds two rows with this station and id, one of them from line5. The station's
    // query has no condition, yet it gets back its own row alone.
    EXPECT_EQ(Psql(url, "SELECT station, id, result, submitted_by FROM upgrades").out, "psql-line|7|ok|station\n");

    // The refusals come from different places: missing rights give "permission denied", another
    // owner's table gives "must be owner", and a station not bound to the login gives the tool's
    // own sentence. The forged login and arrival are the ordinary insert with one more column
    // named, so they fail on that column while the plain insert passes.
    const struct {
        const char* what;
        std::string sql;
        const char* refusal;
    } refused[] = {
        {"update", "UPDATE upgrades SET result = 'failed'", "permission denied"},
        {"delete", "DELETE FROM upgrades", "permission denied"},
        {"truncate", "TRUNCATE upgrades", "permission denied"},
        {"create", "CREATE TABLE forged (x integer)", "permission denied"},
        {"forged login", InsertSql("psql-line", ", submitted_by", ", 'line9'"), "permission denied"},
        {"forged arrival", InsertSql("psql-line", ", received_at", ", now() - interval '1 day'"), "permission denied"},
        {"another station", InsertSql("line-nine"),
         "login station may not add rows for station 'line-nine' (an administrator runs upgradectl central init "
         "ADMIN_URL --grant station --station 'line-nine')"},
        {"the stations", "SELECT * FROM upgradetool_logins", "permission denied"},
        {"temporary table", "CREATE TEMP TABLE forged (x integer)", "permission denied to create temporary tables"},
        {"schema", "CREATE SCHEMA forged", "permission denied for database"},
        {"large object", "SELECT lo_create(0)", "permission denied for function lo_create"},
        {"large object from bytes", "SELECT lo_from_bytea(0, 'x')", "permission denied for function lo_from_bytea"},
        {"version", "UPDATE upgradetool_schema SET version = 99", "permission denied"},
        {"drop", "DROP TABLE upgrades", "must be owner"},
        {"alter", "ALTER TABLE upgrades ADD COLUMN forged text", "must be owner"},
        {"new function", "CREATE FUNCTION forged() RETURNS int LANGUAGE sql AS 'SELECT 1'", "permission denied"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        const ProcessResult run = Psql(url, r.sql);
        // A nonzero exit alone would also come from a mistyped statement, so the words are checked
        // to show that it was refused for the intended reason.
        EXPECT_NE(run.exitCode, 0) << run.out;
        EXPECT_NE(run.err.find(r.refusal), std::string::npos) << run.err;
    }
    // The reader reads every row and adds nothing; the stations' check is not its to call.
    for (const std::string& sql : {InsertSql(), std::string("SELECT upgradetool_my_stations()"),
                                   std::string("CREATE TEMP TABLE forged (x integer)")}) {
        // The first of these is the very insert that succeeded for the station, so the refusal is
        // down to the reader's rights and not to the statement.
        const ProcessResult run = Psql(readerUrl, sql);
        EXPECT_NE(run.err.find("permission denied"), std::string::npos) << sql << ": " << run.err;
    }
    // Sorted by login, line5 comes before station. Both rows still say "ok", and none has been
    // added or lost, so the refused statements above left no trace in the table.
    const ProcessResult read =
        Psql(readerUrl, "SELECT station, id, result, submitted_by FROM upgrades ORDER BY submitted_by");
    EXPECT_EQ(read.out, "psql-line|7|ok|line5\npsql-line|7|ok|station\n") << read.err;
    // Each login of the two roles holds a few connections at the most.
    EXPECT_EQ(AdminQuery(adminUrl, "SELECT string_agg(rolname || '=' || rolconnlimit, ',' ORDER BY rolname) "
                                   "FROM pg_roles WHERE rolname IN ('station', 'reader')"),
              "reader=8,station=8");
}

// One forwarder runs from before the tables exist until its rows are delivered, which shows that a
// station needs no restart after central init.
TEST_F(CentralTest, StationWaitsForCentralInitThenForwards)
{
    // This is a URL: the forwarder connects with it, and its message must repeat it word for word.
    const std::string fresh = cluster->CreateEmptyDatabase("fresh");
    // The administrator need not be a superuser: the database's owner, who may make roles.
    cluster->Administer("postgres", "CREATE ROLE records_admin LOGIN CREATEROLE PASSWORD 'pw-admin-3390'");
    // Owning the database lets this role make the tables there, and CREATEROLE alone would not.
    cluster->Administer("postgres", "ALTER DATABASE fresh OWNER TO records_admin");
    const std::string admin = cluster->Url("fresh", "records_admin", "pw-admin-3390");
    // Ends at "host=" because what follows depends on where the test cluster runs. The stars stand
    // in the password's place.
    const std::string shownAdmin = "central database postgresql://records_admin:***@/fresh?host=";
    TempDir dir;
    const std::string store = StoreWithRows(dir, "line-2", 2);
    // Started on the empty database on purpose and left running; the later wait relies on its
    // retries to find the new tables.
    Forwarder forwarder(store, fresh, Quick());
    ASSERT_TRUE(Eventually([&] { return !forwarder.Status().problem.empty(); }, 60));
    const std::string problem = forwarder.Status().problem;
    EXPECT_NE(problem.find("central database " + fresh + ": the tool's tables are not made there yet, this station "
                           "writes schema " + std::to_string(CentralSchemaVersion()) +
                           " (an administrator runs upgradectl central init ADMIN_URL once)"),
              std::string::npos)
        << problem;
    // The failed attempt must not mark rows as sent, or they would be missing from the central
    // table after init.
    EXPECT_EQ(WaitingRows(store), 2);

    // The roles are the cluster's: the fixture's database made them already. Which stations a
    // login may add rows for is each database's.
    const ProcessResult init = CentralInit({admin, "--grant", "station", "--station", "line-2"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // The address opens the output, so comparing the leading characters checks both its place and
    // its masked password.
    EXPECT_EQ(init.out.substr(0, shownAdmin.size()), shownAdmin);
    EXPECT_NE(init.out.find(": schema " + std::to_string(CentralSchemaVersion()) +
                            " made; roles found: upgradetool_station, upgradetool_reader; rights set\n"
                            "upgradetool_station granted to none (already: station)\n"
                            "stations: station may add rows for line-2\n"),
              std::string::npos)
        << init.out;
    // Only a superuser may take the large-object functions from PUBLIC: the owner hears so.
    EXPECT_NE(init.out.find("only a superuser can take them away"), std::string::npos) << init.out;
    EXPECT_EQ(init.out.find("pw-admin"), std::string::npos);
    // Both conditions are needed: the rows are marked in the store and the problem is cleared in
    // the forwarder, and one may be seen before the other.
    ASSERT_TRUE(Eventually([&] { return WaitingRows(store) == 0 && forwarder.Status().problem.empty(); }, 120))
        << forwarder.Status().problem;
    forwarder.Stop(std::chrono::seconds(5));

    // A second run changes nothing: the same rights, the same rows.
    const std::string rights =
        "SELECT string_agg(relname || '=' || relacl::text, ' ' ORDER BY relname) || ' ' || "
        "(SELECT proacl::text FROM pg_proc WHERE proname = 'upgradetool_may_write') || ' ' || "
        "(SELECT string_agg(attname || '=' || attacl::text, ' ' ORDER BY attname) FROM pg_attribute "
        " WHERE attrelid = 'upgrades'::regclass AND attacl IS NOT NULL) FROM pg_class "
        "WHERE relname IN ('upgrades', 'upgradetool_schema')";
    // The rights are kept as PostgreSQL's own text for the two tables, the function and the
    // columns of upgrades, so a grant added, dropped or reordered by the second run shows as a
    // difference.
    const std::string before = AdminQuery(admin, rights);
    // No --station this time: a repeated run may name a login that is already a member without
    // binding it again.
    const ProcessResult second = CentralInit({admin, "--grant", "station"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find(": schema " + std::to_string(CentralSchemaVersion()) +
                              ", current; roles found: upgradetool_station, upgradetool_reader; rights set\n"
                              "upgradetool_station granted to none (already: station)\n"),
              std::string::npos)
        << second.out;
    // Nothing to do is not worth a warning, so the error stream stays empty.
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(AdminQuery(admin, rights), before);
    // Joins the row count and the distinct logins in one text: two rows, both delivered by
    // station, so the second init neither copied nor relabelled them.
    EXPECT_EQ(AdminQuery(admin, "SELECT count(*) || ' ' || string_agg(DISTINCT submitted_by, ',') FROM upgrades"),
              "2 station");
    // The tables belong to whoever ran init, here a role that is no superuser.
    EXPECT_EQ(AdminQuery(admin, "SELECT tableowner FROM pg_tables WHERE tablename = 'upgrades'"), "records_admin");
}

TEST_F(CentralTest, EveryRowNamesTheLoginThatDeliveredIt)
{
    // A legal login name that ends its quoting and drops the table if it is pasted into SQL
    // unescaped. The C++ string holds the name itself; the CREATE ROLE below doubles the quotes,
    // as SQL wants inside a quoted identifier.
    const std::string odd = "odd \"login\"; DROP TABLE upgrades; --";
    {
        // The logins must exist before init is asked to grant to them, and the block closes this
        // connection before the tool runs.
        PgConnection db(adminUrl, Soon());
        db.Execute("CREATE ROLE line4 LOGIN PASSWORD 'pw-line4-1'", Soon());
        db.Execute("CREATE ROLE line5 LOGIN PASSWORD 'pw-line5-2'", Soon());
        db.Execute("CREATE ROLE \"odd \"\"login\"\"; DROP TABLE upgrades; --\" LOGIN", Soon());
        // Row-level security does not hold a login that bypasses it: init says so.
        db.Execute("CREATE ROLE line6 LOGIN BYPASSRLS IN ROLE upgradetool_station", Soon());
    }
    // A login that is not there: nothing is granted, the one named before it neither.
    const ProcessResult missing = CentralInit({adminUrl, "--grant", "line5", "--grant", "line-nine"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("there is no login \"line-nine\""), std::string::npos) << missing.err;
    // Asks the catalogue for the role's direct members, sorted by name, so the tool's report is
    // checked against what the database really holds.
    const std::string members =
        "SELECT string_agg(r.rolname, ',' ORDER BY r.rolname) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member "
        "WHERE m.roleid = (SELECT oid FROM pg_roles WHERE rolname = 'upgradetool_station')";
    // line5 exists and was named first, yet it is missing here: one unknown login stops the whole
    // command before it grants anything. line6 is present because it was created in the role.
    EXPECT_EQ(AdminQuery(adminUrl, members), "line6,station");

    // Each --station belongs to the --grant before it.
    EXPECT_EQ(CentralInit({adminUrl, "--station", "line-4", "--grant", "line4"}).exitCode, 2);
    // By order, line-4 goes to line4, and line-5 and line-5b both go to line5. The odd login comes
    // last with no station after it, so it becomes a member that may add nothing.
    const ProcessResult granted = CentralInit({adminUrl, "--grant", "line4", "--station", "line-4", "--grant", "line5",
                                               "--station", "line-5", "--station", "line-5b", "--grant", odd});
    ASSERT_EQ(granted.exitCode, 0) << granted.err;
    // The expected text stops after "station for " because the fixture decides which stations that
    // login has.
    EXPECT_NE(granted.out.find("\nupgradetool_station granted to line4, line5, " + odd + "\n"
                               "stations: line4 may add rows for line-4; line5 for line-5, line-5b; station for "),
              std::string::npos)
        << granted.out;
    // line6 was not named in this command. The report covers the role's existing members as well,
    // so an administrator hears about a member without a station whoever added it.
    EXPECT_NE(granted.out.find("\nno station for line6, " + odd + ": they may add no rows"), std::string::npos)
        << granted.out;
    EXPECT_NE(granted.out.find("\nnot held to their stations (superusers or BYPASSRLS): line6\n"), std::string::npos)
        << granted.out;
    // The odd name sorts between line6 and station and comes back unchanged, so it was granted as
    // one name.
    EXPECT_EQ(AdminQuery(adminUrl, members), "line4,line5,line6," + odd + ",station");
    // to_regclass gives null for a table that does not exist, so "t" means the DROP TABLE inside
    // the login's name was not carried out.
    EXPECT_EQ(AdminQuery(adminUrl, "SELECT to_regclass('upgrades') IS NOT NULL"), "t");

    TempDir dir;
    const std::string line4 = StoreWithRows(dir, "line-4", 2);
    const std::string line5 = StoreWithRows(dir, "line-5", 1);
    // Each store goes through its own login. The names checked next come from these connections,
    // since the records themselves hold a station and no login.
    ForwardAll(line4, cluster->Url("central", "line4", "pw-line4-1"));
    ForwardAll(line5, cluster->Url("central", "line5", "pw-line5-2"));
    // A multiset keeps repeats, so this counts rows as well as naming logins: two from line4's
    // store and one from line5's.
    EXPECT_EQ(Submitters(readerUrl), (std::multiset<std::string>{"line4", "line4", "line5"}));

    // A copy of line 4's store sent by line 5's login: rows naming a station that login may
    // not add rows for are refused, with the reason, and wait.
    const std::string copy = dir.Path("copy.sqlite");
    std::filesystem::copy_file(line4, copy);
    // The copy also carries the marks of rows already sent, and with those in place the forwarder
    // would find nothing to do. The temporary database object is gone at the end of this
    // statement, before the forwarder opens the file.
    SqliteDatabase(copy, 5000).Execute("UPDATE upgrades SET forwarded_at = NULL");
    {
        Forwarder forwarder(copy, cluster->Url("central", "line5", "pw-line5-2"), Quick());
        ASSERT_TRUE(Eventually([&] { return !forwarder.Status().problem.empty(); }, 60));
        // The reason names the login that was used, the station in the row and the command that
        // would allow it. The rows are still labelled line-4, and line5 is bound to line-5 and
        // line-5b.
        EXPECT_NE(forwarder.Stop(std::chrono::seconds(1))
                      .problem.find("login line5 may not add rows for station 'line-4' (an administrator runs "
                                    "upgradectl central init ADMIN_URL --grant line5 --station 'line-4')"),
                  std::string::npos);
    }
    // A refusal leaves the rows unsent in the store, so they can still go once the login is
    // allowed to add them.
    EXPECT_EQ(WaitingRows(copy), 2);
    // Same three rows as before the attempt: nothing from the copy went in under line5's name.
    EXPECT_EQ(Submitters(readerUrl), (std::multiset<std::string>{"line4", "line4", "line5"}));

    // A login revoked adds rows for no station, and its rows stay.
    const ProcessResult revoked = CentralInit({adminUrl, "--revoke", "line4"});
    ASSERT_EQ(revoked.exitCode, 0) << revoked.err;
    // line4 is gone from the list of stations too, so revoking takes away its binding along with
    // its membership.
    EXPECT_NE(revoked.out.find("\nupgradetool_station taken from line4 (their rows stay)\n"
                               "stations: line5 may add rows for line-5, line-5b; station for "),
              std::string::npos)
        << revoked.out;
    EXPECT_EQ(AdminQuery(adminUrl, members), "line5,line6," + odd + ",station");
    // Delivered rows keep the name of a login that has since lost its rights, so the record of who
    // sent them survives a revocation.
    EXPECT_EQ(Submitters(readerUrl), (std::multiset<std::string>{"line4", "line4", "line5"}));
}

TEST_F(CentralTest, CentralInitRefusesANewerSchemaAndNeverShowsThePassword)
{
    const std::string secret = "not-the-password-8812";
    // The user exists and the password is wrong, so the failure comes from the server and its
    // message passes through the tool's masking.
    const ProcessResult wrong = CentralInit({cluster->Url("central", "postgres", secret)});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("postgres:***@"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("password authentication failed"), std::string::npos) << wrong.err;
    // The two streams are joined so that a password shown on either one fails the check.
    EXPECT_EQ((wrong.out + wrong.err).find(secret), std::string::npos);

    // Exit code 2 marks a command that is wrong in itself, here a missing address and then one of
    // another scheme. The database's refusals above and below give 1.
    EXPECT_EQ(RunProcess({kUpgradectl, "central", "init"}).exitCode, 2);
    EXPECT_EQ(RunProcess({kUpgradectl, "central", "init", "http://db.factory/records"}).exitCode, 2);

    {
        PgConnection db(adminUrl, Soon());
        // Counted up from whatever version is there, so the test goes on meaning "one newer than
        // this tool" when the schema number changes.
        db.Execute("UPDATE upgradetool_schema SET version = version + 1", Soon());
    }
    // Init has to stop here rather than set its own lower version, because it does not know what a
    // newer schema holds.
    const ProcessResult newer = CentralInit({adminUrl});
    EXPECT_EQ(newer.exitCode, 1);
    EXPECT_NE(newer.err.find("made by a newer version of the tool"), std::string::npos) << newer.err;
    TempDir dir;
    const std::string store = StoreWithRows(dir, "line-3", 1);
    // The station uses its ordinary login and meets the same version check on its own, without
    // central init having been run from its side.
    Forwarder forwarder(store, url, Quick());
    ASSERT_TRUE(Eventually([&] { return !forwarder.Status().problem.empty(); }, 60));
    EXPECT_NE(forwarder.Stop(std::chrono::seconds(1)).problem.find("made by a newer version of the tool"),
              std::string::npos);
    // The row stays in the store, ready for a station whose schema matches.
    EXPECT_EQ(WaitingRows(store), 1);
}
