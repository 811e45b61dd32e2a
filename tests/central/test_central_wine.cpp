// The Windows build's forwarder and records reader against a real server on this machine,
// run under Wine by tests/windows/run_under_wine.sh (not by CTest: it needs the cross build).
// The server speaks TLS only on 127.0.0.1; the Windows programs verify it against the
// factory's authority, find passwords where libpq on Windows looks for them
// (%APPDATA%\postgresql\pgpass.conf), and log in by a client certificate as well.
//   UPGRADETOOL_WINDOWS_BUILD  the cross build (forward_store.exe, upgradectl.exe)
//   WINEPREFIX                 the Wine prefix the programs run in, set up by the caller
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CentralTestSupport.h"
#include "TestCertificates.h"
#include "support/RunProcess.h"

using namespace KelmorToolSet;
using testsupport::RunProcess;

namespace {

const char* const kCertLogin = "line4";

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A path of this machine as a Windows program under Wine names it (drive Z: is the root).
std::string WindowsPath(const std::string& path)
{
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

// A value for a URL's query: a Windows path's colon and backslashes escaped.
std::string QueryValue(const std::string& text)
{
    std::string escaped;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            escaped += static_cast<char>(c);
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            escaped += code;
        }
    }
    return escaped;
}

// What forward_store.exe printed: how far it got and why it stopped there.
struct Forwarded {
    int64_t waiting = -1;
    int64_t sent = -1;
    std::string problem;
    std::string output;  // everything, for failure messages
};

class CentralUnderWineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowsBuild = Environment("UPGRADETOOL_WINDOWS_BUILD");
        const std::string prefix = Environment("WINEPREFIX");
        ASSERT_FALSE(windowsBuild.empty() || prefix.empty())
            << "run by tests/windows/run_under_wine.sh, with UPGRADETOOL_WINDOWS_BUILD and WINEPREFIX set";
        const std::string missing = testsupport::PgCluster::MissingServer();
        ASSERT_TRUE(missing.empty()) << missing;

        Certificate(certs, "ca", "factory records CA", "");
        Certificate(certs, "other-ca", "someone else's CA", "");
        Certificate(certs, "server", "127.0.0.1", "ca", "127.0.0.1");
        Certificate(certs, "station", kCertLogin, "ca");
        for (const char* file : {"ca.crt", "server.crt", "server.key"})
            std::filesystem::copy_file(certs.Path(file), serverFiles.Path(file));
        cluster = std::make_unique<testsupport::PgCluster>(false, true);
        cluster->CreateDatabase("central");
        cluster->Administer("postgres", std::string("CREATE ROLE ") + kCertLogin + " LOGIN IN ROLE station");
        // The certificate's login adds the rows of its own station.
        cluster->Administer("central", std::string("INSERT INTO upgradetool_logins VALUES ('") + kCertLogin +
                                           "', 'line-4')");
        cluster->UseTls(serverFiles.path(), kCertLogin);

        // Where libpq on Windows reads passwords: the user's roaming application data.
        const passwd* user = getpwuid(getuid());
        ASSERT_NE(user, nullptr);
        passwordFolder = prefix + "/drive_c/users/" + user->pw_name + "/AppData/Roaming/postgresql";
        std::filesystem::create_directories(passwordFolder);
        std::ofstream(passwordFolder + "/pgpass.conf")
            << "127.0.0.1:" << cluster->TcpPort() << ":central:station:" << testsupport::PgCluster::StationPassword()
            << "\n127.0.0.1:" << cluster->TcpPort() << ":central:reader:" << testsupport::PgCluster::ReaderPassword()
            << "\n";
    }

    void TearDown() override
    {
        std::error_code ignored;
        if (!passwordFolder.empty())
            std::filesystem::remove_all(passwordFolder, ignored);
    }

    // The central database over TCP as `user`, verifying the server against `ca`, as a
    // Windows program names its files.
    std::string Url(const std::string& user, const std::string& ca, const std::string& more = "") const
    {
        return "postgresql://" + user + "@127.0.0.1:" + std::to_string(cluster->TcpPort()) +
               "/central?sslmode=verify-full&sslrootcert=" + QueryValue(WindowsPath(certs.Path(ca + ".crt"))) + more;
    }
    // The same as this machine's tests read it: the server's own socket, no TLS.
    std::string LocalUrl(const std::string& user) const { return cluster->Url("central", user); }

    // forward_store.exe on `store` until `until` (sent:N or problem). PGPASSFILE, which the
    // cluster set for this machine's clients, is emptied so the Windows client looks in its
    // own place.
    Forwarded Forward(const std::string& store, const std::string& url, const std::string& until) const
    {
        const testsupport::ProcessResult run =
            RunProcess({"/usr/bin/wine", windowsBuild + "/tests/windows/forward_store.exe", WindowsPath(store), url, until,
                        "5000"},
                       {"PGPASSFILE=", "WINEDEBUG=-all"}, 300);
        Forwarded result;
        result.output = "exit " + std::to_string(run.exitCode) + "\n" + run.out + run.err;
        const std::size_t line = run.out.find('{');
        if (run.exitCode != 0 || line == std::string::npos)
            return result;
        const nlohmann::json status = nlohmann::json::parse(run.out.substr(line), nullptr, false);
        if (status.is_discarded())
            return result;
        result.waiting = status.value("waiting", int64_t(-1));
        result.sent = status.value("sent", int64_t(-1));
        result.problem = status.value("problem", std::string());
        return result;
    }

    TempDir certs, serverFiles, dir;
    std::unique_ptr<testsupport::PgCluster> cluster;
    std::string windowsBuild;
    std::string passwordFolder;
};

std::multiset<RowKey> AsMultiset(const std::set<RowKey>& rows)
{
    return std::multiset<RowKey>(rows.begin(), rows.end());
}

}  // namespace

TEST_F(CentralUnderWineTest, VerifiedServerTakesTheRowsOnceAnUnverifiedOneLeavesThemWaitingAndRecordsReadsThemBack)
{
    const std::string store = StoreOfFourRows(dir, "COM5");
    const Forwarded unverified = Forward(store, Url("station", "other-ca"), "problem");
    EXPECT_EQ(unverified.waiting, 4) << unverified.output;
    EXPECT_NE(unverified.problem.find("certificate verify failed"), std::string::npos) << unverified.output;
    EXPECT_EQ(unverified.problem.find('\n'), std::string::npos) << unverified.problem;
    EXPECT_EQ(WaitingRows(store), 4);

    const Forwarded verified = Forward(store, Url("station", "ca"), "sent:4");
    EXPECT_EQ(verified.sent, 4) << verified.output;
    EXPECT_EQ(verified.waiting, 0) << verified.output;
    EXPECT_EQ(WaitingRows(store), 0);
    EXPECT_EQ(CentralRows(LocalUrl("reader")), AsMultiset(LocalRows(store)));

    // A second run finds nothing to send; the table still holds each row once.
    const Forwarded again = Forward(store, Url("station", "ca"), "ms:3000");
    EXPECT_EQ(again.sent, 0) << again.output;
    EXPECT_EQ(CentralRows(LocalUrl("reader")), AsMultiset(LocalRows(store)));

    const testsupport::ProcessResult listed =
        RunProcess({"/usr/bin/wine", windowsBuild + "/cli/upgradectl.exe", "records", "--central", Url("reader", "ca"),
                    "--csv"},
                   {"PGPASSFILE=", "WINEDEBUG=-all"}, 300);
    ASSERT_EQ(listed.exitCode, 0) << listed.out << listed.err;
    std::istringstream lines(listed.out);
    int rows = 0;
    for (std::string line; std::getline(lines, line);)
        rows += line.find(",COM5,") != std::string::npos;
    EXPECT_EQ(rows, 4) << listed.out;
}

TEST_F(CentralUnderWineTest, StationLogsInWithItsClientCertificate)
{
    const std::string store = StoreOfFourRows(dir, "COM5");
    const Forwarded withoutCertificate = Forward(store, Url(kCertLogin, "ca"), "problem");
    EXPECT_NE(withoutCertificate.problem.find("certificate"), std::string::npos) << withoutCertificate.output;
    EXPECT_EQ(WaitingRows(store), 4);

    const std::string withCertificate = Url(kCertLogin, "ca",
                                            "&sslcert=" + QueryValue(WindowsPath(certs.Path("station.crt"))) +
                                                "&sslkey=" + QueryValue(WindowsPath(certs.Path("station.key"))));
    const Forwarded forwarded = Forward(store, withCertificate, "sent:4");
    EXPECT_EQ(forwarded.sent, 4) << forwarded.output;
    EXPECT_EQ(Submitters(LocalUrl("reader")),
              std::multiset<std::string>({kCertLogin, kCertLogin, kCertLogin, kCertLogin}));
}
