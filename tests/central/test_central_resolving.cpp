// Host names of the central database: looked up by the program itself within its deadline,
// so that a stop keeps its grace while a name server never answers (the forwarder in a network
// namespace of its own); and still the names libpq matches its password file against.
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "CentralTestSupport.h"
#include "central/PgConnection.h"
#include "records/SqliteDatabase.h"
#include "support/RunProcess.h"

using namespace KelmorToolSet;
using testsupport::RunProcess;

namespace {

const std::string kForwardStore = FORWARD_STORE_PATH;

}  // namespace

TEST(CentralResolving, NamesReachTheServerThroughTheirNumbersAndKeepTheirPasswordEntries)
{
    const std::string missing = testsupport::PgCluster::MissingServer();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    testsupport::PgCluster cluster(false, true);
    cluster.CreateDatabase("central");
    TempDir dir;
    const std::string port = std::to_string(cluster.TcpPort());
    // A password entry for the name alone: a connection that lost the name finds no password.
    const std::string passFile = dir.Write("pgpass", "localhost:" + port + ":central:station:" +
                                                         testsupport::PgCluster::StationPassword() + "\n");
    std::filesystem::permissions(passFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string clusterPassFile = std::getenv("PGPASSFILE");
    setenv("PGPASSFILE", passFile.c_str(), 1);
    using Clock = PgConnection::Clock;
    // The cluster speaks no TLS: its operator allows that, knowingly.
    for (const std::string& url : {"postgresql://station@localhost:" + port + "/central?sslmode=disable",
                                   "postgresql://station@localhost:" + port + ",localhost:" + port +
                                       "/central?sslmode=disable",
                                   "host=localhost port=" + port + " user=station dbname=central sslmode=disable"}) {
        SCOPED_TRACE(url);
        try {
            PgConnection db(CentralAddress(url, true), Clock::now() + std::chrono::seconds(30));
            EXPECT_EQ(db.Execute("SELECT current_user", Clock::now() + std::chrono::seconds(30)).Text(0, 0), "station");
        } catch (const CentralError& error) {
            ADD_FAILURE() << error.what();
        }
    }
    setenv("PGPASSFILE", clusterPassFile.c_str(), 1);
}

TEST(CentralResolving, StopKeepsItsGraceWhileTheNameServerNeverAnswers)
{
    // A network namespace of the test's own whose name server takes queries and never answers.
    if (RunProcess({"/usr/bin/unshare", "-mn", "/bin/sh", "-c", "ip link set lo up && command -v socat"}).exitCode != 0)
        GTEST_SKIP() << "cannot make a network namespace with a name server here (needs root, iproute2 and socat)";
    TempDir dir;
    const std::string store = NewStore(dir, "line-6");
    {
        SqliteDatabase db(store, 5000);
        AddRecord(db, FinishedRecord(1, "line-6", "2026-12-15T07:00:00.000Z", "/dev/ttyUSB0", "ok"));
    }
    const std::string resolvConf = dir.Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    // The server is ended by its process id, and by `timeout` should the script be killed first.
    const char* const script = R"(
        ip link set lo up && mount --bind "$1" /etc/resolv.conf || exit 3
        timeout 120 socat -u UDP-RECV:53,bind=127.0.0.1 /dev/null &
        server=$!
        tries=0
        until grep -q ' 0100007F:0035 ' /proc/net/udp; do
            tries=$((tries + 1)); [ $tries -gt 400 ] && { kill $server; exit 4; }; sleep 0.05
        done
        shift
        "$@"
        status=$?
        kill $server
        exit $status
    )";
    constexpr int kGraceMs = 1000;
    const auto run = RunProcess({"/usr/bin/unshare", "-mn", "/bin/sh", "-c", script, "sh", resolvConf, kForwardStore,
                                 store, "postgresql://station@db.upgradetool.test/central", "ms:1500",
                                 std::to_string(kGraceMs)},
                                {}, 120);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const nlohmann::json result = nlohmann::json::parse(run.out);
    RecordProperty("stop_ms", std::to_string(result["stop_ms"].get<long long>()));
    // Generous: the grace and a few seconds more; a lookup outside the grace holds it 30 s.
    EXPECT_LT(result["stop_ms"].get<long long>(), kGraceMs + 5000) << run.out;
    EXPECT_EQ(result["waiting"], 1);
    EXPECT_NE(result["problem"].get<std::string>().find("db.upgradetool.test"), std::string::npos) << run.out;
}
