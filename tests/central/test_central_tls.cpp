// Forwarding over TLS to a real server that speaks nothing else on its TCP port, with
// certificates made by the openssl command for this test: a server the station can verify
// takes the rows, one it cannot leaves them waiting with the reason, an address without
// verification is refused unless its operator allows it (and then the login binds itself to
// the TLS connection), and a station can log in with a client certificate instead of a
// password.
#include <filesystem>
#include <set>

#include "CentralTestSupport.h"
#include "TestCertificates.h"
#include "central/Forwarder.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;

namespace {

// The role that logs in by its certificate, named by the certificate's common name.
const char* const kCertLogin = "line4";

class CentralTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = testsupport::PgCluster::MissingServer();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        // The factory's authority signs the server's certificate (for its address) and a
        // station's; another authority stands for a server that is not the factory's.
        Certificate(certs, "ca", "factory records CA", "");
        Certificate(certs, "other-ca", "someone else's CA", "");
        Certificate(certs, "server", "127.0.0.1", "ca", "127.0.0.1");
        Certificate(certs, "station", kCertLogin, "ca");
        std::filesystem::copy_file(certs.Path("ca.crt"), serverFiles.Path("ca.crt"));
        std::filesystem::copy_file(certs.Path("server.crt"), serverFiles.Path("server.crt"));
        std::filesystem::copy_file(certs.Path("server.key"), serverFiles.Path("server.key"));
        cluster = std::make_unique<testsupport::PgCluster>(false, true);
        cluster->CreateDatabase("central");
        cluster->Administer("postgres", std::string("CREATE ROLE ") + kCertLogin + " LOGIN IN ROLE station");
        // The certificate's login adds the rows of its own station.
        cluster->Administer("central", std::string("INSERT INTO upgradetool_logins VALUES ('") + kCertLogin +
                                           "', 'line-4')");
        cluster->UseTls(serverFiles.path(), kCertLogin);
    }

    // The central database over TCP as `user`, verifying the server against `ca`.
    std::string Url(const std::string& user, const std::string& ca, const std::string& more = "") const
    {
        return "postgresql://" + user + "@127.0.0.1:" + std::to_string(cluster->TcpPort()) +
               "/central?sslmode=verify-full&sslrootcert=" + certs.Path(ca + ".crt") + more;
    }

    TempDir certs, serverFiles, dir;
    std::unique_ptr<testsupport::PgCluster> cluster;
};

// What the forwarder says while its rows wait, once it has said anything.
std::string ProblemWhileWaiting(const std::string& store, const CentralAddress& central)
{
    Forwarder forwarder(store, central);
    EXPECT_TRUE(Eventually([&] { return !forwarder.Status().problem.empty(); }, 60));
    const std::string problem = forwarder.Stop(std::chrono::seconds(5)).problem;
    EXPECT_EQ(WaitingRows(store), 4) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    return problem;
}

void ForwardAll(const std::string& store, const CentralAddress& central)
{
    Forwarder forwarder(store, central);
    EXPECT_TRUE(Eventually([&] { return WaitingRows(store) == 0; }, 120)) << forwarder.Status().problem;
    EXPECT_EQ(forwarder.Stop(std::chrono::seconds(5)).problem, "");
}

}  // namespace

TEST_F(CentralTlsTest, VerifiedServerTakesTheRowsOnceAndAnUnverifiedOneLeavesThemWaitingWithTheReason)
{
    const std::string store = StoreOfFourRows(dir, "/dev/ttyUSB0");
    // A server whose certificate another authority signed, and one reached without TLS.
    EXPECT_NE(ProblemWhileWaiting(store, Url("station", "other-ca")).find("certificate verify failed"),
              std::string::npos);
    // Without TLS the address is refused before anything leaves; allowed, the server says no.
    const std::string plain = "postgresql://station@127.0.0.1:" + std::to_string(cluster->TcpPort()) +
                              "/central?sslmode=disable";
    EXPECT_NE(ProblemWhileWaiting(store, plain).find("refused: it reaches its server over TCP"), std::string::npos);
    EXPECT_NE(ProblemWhileWaiting(store, CentralAddress(plain, true)).find("no encryption"), std::string::npos);

    ForwardAll(store, Url("station", "ca"));
    EXPECT_EQ(CentralRows(Url("reader", "ca")), [&] {
        std::multiset<RowKey> rows;
        for (const RowKey& row : LocalRows(store))
            rows.insert(row);
        return rows;
    }());
}

TEST_F(CentralTlsTest, UnverifiedTlsAllowedByItsOperatorBindsThePasswordLoginToTheConnection)
{
    const std::string store = StoreOfFourRows(dir, "/dev/ttyUSB0");
    const std::string unverified =
        "postgresql://station@127.0.0.1:" + std::to_string(cluster->TcpPort()) + "/central?sslmode=require";
    EXPECT_NE(ProblemWhileWaiting(store, unverified).find("refused"), std::string::npos);
    // Allowed: SCRAM with channel binding, which the real server does; a server that would
    // not is refused by libpq (the fake server's test).
    Forwarder forwarder(store, CentralAddress(unverified, true));
    EXPECT_TRUE(Eventually([&] { return WaitingRows(store) == 0; }, 120)) << forwarder.Status().problem;
    const ForwardingStatus status = forwarder.Stop(std::chrono::seconds(5));
    EXPECT_EQ(status.problem, "");
    EXPECT_NE(status.warning.find("channel binding"), std::string::npos) << status.warning;
    EXPECT_EQ(CentralRows(Url("reader", "ca")).size(), 4u);
}

TEST_F(CentralTlsTest, StationLogsInWithItsClientCertificateAndNoPassword)
{
    const std::string store = StoreOfFourRows(dir, "/dev/ttyUSB0");
    // The certificate login has no password anywhere: without its certificate it cannot log in.
    const std::string refused = ProblemWhileWaiting(store, Url(kCertLogin, "ca"));
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;

    const std::string withCertificate =
        Url(kCertLogin, "ca", "&sslcert=" + certs.Path("station.crt") + "&sslkey=" + certs.Path("station.key"));
    ForwardAll(store, withCertificate);
    // The rows name the login the certificate logged in as, not the group it got its rights from.
    EXPECT_EQ(Submitters(Url("reader", "ca")), std::multiset<std::string>({kCertLogin, kCertLogin, kCertLogin, kCertLogin}));
}
