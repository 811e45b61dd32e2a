// Passwords and rows that never travel where a man in the middle could take them: which
// central addresses every program refuses before connecting, what --insecure-central still
// asks of the connection, and a fake server on loopback that answers "no TLS" and asks for
// the password in clear text, which no program of ours gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "CentralTestSupport.h"
#include "FakePgServer.h"
#include "central/CentralTransport.h"
#include "central/CentralUrl.h"
#include "central/Forwarder.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using testsupport::FakePgServer;
using testsupport::ProcessResult;
using testsupport::RunProcess;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;
const char* const kPassword = "mitm-bait-5521";

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// What the connection adds to the address: "channel_binding=require", or "".
std::string Added(const std::string& url)
{
    std::string why, added;
    const std::optional<PgOptions> options = PgOptions::Parse(url, why);
    for (const auto& [keyword, value] : CentralTransportDefaults(*options))
        added += keyword + "=" + value;
    return added;
}

std::string FakeUrl(const FakePgServer& server, const std::string& query)
{
    return "postgresql://station:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(server.Port()) +
           "/central" + query;
}

}  // namespace

TEST(CentralTransport, AddressesThatCouldReachAManInTheMiddleAreRefusedUnlessAllowed)
{
    // No environment of the machine's own takes part; no client certificate in libpq's place.
    TempDir home;
    const ScopedEnvironment noHost("PGHOST", std::nullopt), noMode("PGSSLMODE", std::nullopt),
        noBinding("PGCHANNELBINDING", std::nullopt), noService("PGSERVICE", std::nullopt),
        noAddr("PGHOSTADDR", std::nullopt), emptyHome("HOME", home.path());
    const struct {
        const char* url;
        const char* refusal;  // nullptr: usable without --insecure-central
        const char* warning;  // with --insecure-central; nullptr: none
        const char* added;
    } cases[] = {
        // The README's old example: TCP, libpq's "prefer", which falls back to plain text.
        {"postgresql://line4@db.factory/records", "reaches its server over TCP without checking the server's "
         "certificate (sslmode=prefer, libpq's default)", "channel binding", "channel_binding=require"},
        {"postgresql://line4@db.factory/records?sslmode=require", "(sslmode=require)", "(sslmode=require)",
         "channel_binding=require"},
        {"host=10.0.0.7 dbname=records sslmode=disable", "over TCP", "travel in the clear", ""},
        {"hostaddr=10.0.0.7 host=/run/postgresql dbname=records", "over TCP", "(sslmode=prefer",
         "channel_binding=require"},
        {"postgresql://line4@/records?host=/run/postgresql,db.factory", "over TCP", "(sslmode=prefer",
         "channel_binding=require"},
        {"service=records", "may reach its server over TCP (its service file says)", "service file", ""},
        {"postgresql://line4@db.factory/records?sslmode=verify-full&sslrootcert=/etc/ca.crt", nullptr, nullptr,
         "channel_binding=require"},
        {"postgresql://line4@db.factory/records?sslmode=verify-ca", nullptr, nullptr, "channel_binding=require"},
        // A client certificate logs in without SCRAM; the address's own choice wins.
        {"postgresql://line4@db.factory/records?sslmode=verify-full&sslcert=/etc/l4.crt&sslkey=/etc/l4.key", nullptr,
         nullptr, ""},
        {"postgresql://line4@db.factory/records?sslmode=verify-full&channel_binding=prefer", nullptr, nullptr, ""},
        // Local sockets: nothing on the way; a password there says how it travels.
        {"postgresql://line4@/records?host=/run/postgresql", nullptr, nullptr, ""},
        {"postgresql:///records", nullptr, nullptr, ""},
        {"postgresql://line4:pw@/records?host=/run/postgresql", "names a password but no verified TLS",
         "travel in the clear", ""},
        {"postgresql://line4:pw@/records?host=/run/postgresql&sslmode=disable", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string refusal = CentralAddressRefusal(CentralAddress(c.url));
        if (c.refusal) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            EXPECT_NE(refusal.find("--insecure-central"), std::string::npos) << refusal;
        } else {
            EXPECT_EQ(refusal, "");
        }
        EXPECT_EQ(CentralAddressRefusal(CentralAddress(c.url, true)), "");
        const std::string warning = InsecureCentralWarning(CentralAddress(c.url, true));
        if (c.warning)
            EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
        else
            EXPECT_EQ(warning, "");
        EXPECT_EQ(InsecureCentralWarning(CentralAddress(c.url)), "");
        EXPECT_EQ(warning.find("pw"), std::string::npos) << warning;
        EXPECT_EQ(Added(c.url), c.added);
    }

    // libpq's environment counts as it counts for libpq.
    {
        const ScopedEnvironment host("PGHOST", "db.factory");
        EXPECT_NE(CentralAddressRefusal(CentralAddress("postgresql:///records")), "");
        const ScopedEnvironment mode("PGSSLMODE", "verify-full");
        EXPECT_EQ(CentralAddressRefusal(CentralAddress("postgresql:///records")), "");
        const ScopedEnvironment binding("PGCHANNELBINDING", "disable");
        EXPECT_EQ(Added("postgresql:///records"), "");
    }
    // libpq's own client certificate, where it looks for one: no SCRAM to bind.
    std::filesystem::create_directories(home.Path(".postgresql"));
    std::ofstream(home.Path(".postgresql/postgresql.crt")) << "-";
    EXPECT_EQ(Added("postgresql://line4@db.factory/records?sslmode=verify-full"), "");
    // Not an address at all: refused either way.
    EXPECT_NE(CentralAddressRefusal(CentralAddress("http://db.factory/records", true)), "");
}

TEST(CentralTransport, EveryProgramRefusesAWeakAddressBeforeConnecting)
{
    FakePgServer server;
    const std::string url = FakeUrl(server, "");
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> env;
        const char* named;
    } runs[] = {
        {{"records", "--central", url}, {}, "--central: refused"},
        {{"report", "--central", url}, {}, "--central: refused"},
        {{"central", "init", url}, {}, "ADMIN_URL: refused"},
        {{"station", "--central", url}, {}, "--central: refused"},
        {{"send", "--central", url, "--port", "/dev/null", "app.rs232"}, {}, "--central: refused"},
        {{"station"}, {"UPGRADETOOL_CENTRAL=" + url}, "UPGRADETOOL_CENTRAL: refused"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.words[0]);
        std::vector<std::string> command = {kUpgradectl};
        command.insert(command.end(), run.words.begin(), run.words.end());
        const ProcessResult result = RunProcess(command, run.env, 60);
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_NE(result.err.find(run.named), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find(kPassword), std::string::npos) << result.err;
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST(CentralTransport, AllowedWeakAddressStillNeverAnswersAPasswordQuestion)
{
    FakePgServer server;
    // The fake server is a real threat: told to travel in the clear, libpq answers it.
    const ProcessResult clear =
        RunProcess({kUpgradectl, "records", "--central", FakeUrl(server, "?sslmode=disable"), "--insecure-central"}, {},
                   60);
    EXPECT_EQ(clear.exitCode, 1) << clear.err;
    EXPECT_NE(clear.err.find("upgradectl: warning: central database postgresql://station:***@127.0.0.1:"),
              std::string::npos)
        << clear.err;
    EXPECT_NE(clear.err.find("travel in the clear"), std::string::npos) << clear.err;
    ASSERT_EQ(server.Passwords().size(), 1u);
    EXPECT_EQ(server.Passwords()[0], std::string(kPassword) + '\0');

    // Every mode that tries TLS: libpq falls back to plain text (prefer, allow) and hears the
    // question, but channel binding keeps it from answering; the others stop at "no TLS".
    const struct {
        const char* query;
        const char* reason;
    } cases[] = {
        {"", "channel binding required"},
        {"?sslmode=allow", "channel binding required"},
        {"?sslmode=require", "server does not support SSL"},
        {"?sslmode=verify-full", "server does not support SSL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const int before = server.Connections();
        const ProcessResult run =
            RunProcess({kUpgradectl, "records", "--central", FakeUrl(server, c.query), "--insecure-central"}, {}, 60);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_GT(server.Connections(), before);
    }

    // A station's forwarder the same, however often it tries.
    TempDir dir;
    const std::string store = StoreOfFourRows(dir, "/dev/ttyUSB0");
    ForwarderSettings quick;
    quick.firstRetry = std::chrono::milliseconds(100);
    quick.longestRetry = std::chrono::milliseconds(300);
    Forwarder forwarder(store, CentralAddress(FakeUrl(server, ""), true), quick);
    const int before = server.Connections();
    EXPECT_TRUE(Eventually([&] { return server.Connections() >= before + 3; }, 60));
    const ForwardingStatus status = forwarder.Stop(std::chrono::seconds(1));
    EXPECT_NE(status.problem.find("channel binding required"), std::string::npos) << status.problem;
    EXPECT_NE(status.warning.find("not verified"), std::string::npos) << status.warning;
    EXPECT_EQ(WaitingRows(store), 4);
    EXPECT_EQ(server.Passwords().size(), 1u);
}
