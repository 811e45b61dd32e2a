/*
 * Runs a real PostgreSQL server in a temporary folder for the life of one object. The constructor
 * goes through initdb, the client password file, the server start and the two roles, in that
 * order, since each step needs the one before. Databases are then made over superuser connections,
 * and Url builds the addresses that clients use. Server programs go through RunAsServerUser, and
 * starts and stops through Control, which rebuilds the server's options at each start, so TLS
 * settings given once last through later restarts.
 */
#include "PgCluster.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "central/CentralInit.h"
#include "central/PgConnection.h"
#include "support/RunProcess.h"

namespace testsupport {

namespace {

const std::string kServerPrograms = "/usr/lib/postgresql/15/bin";
const char* const kSuperPassword = "cluster-super-5120";

// The server's user: `postgres` when we are root, else ourselves.
const passwd* ServerUser()
{
    // Null means "no change of user": callers then skip chown and runuser. It is also null for
    // root without a postgres user, which MissingServer reports separately.
    return geteuid() == 0 ? getpwnam("postgres") : nullptr;
}

// The temporary stream closes at the end of its statement, so the content is written before the
// file is handed over. A null owner leaves the file ours.
void WriteFile(const std::string& path, const std::string& content, const passwd* owner)
{
    std::ofstream(path) << content;
    if (owner && chown(path.c_str(), owner->pw_uid, owner->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path + " to the server's user");
}

// A port of 127.0.0.1 that was free a moment ago.
int FreeTcpPort()
{
    // Binding to port 0 lets the kernel choose. The socket is closed again so that the server can
    // take the port, which leaves a short gap in which another process could get it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool found = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (fd >= 0)
        close(fd);
    if (!found)
        throw std::runtime_error("no free TCP port for the cluster");
    return ntohs(address.sin_port);
}

// `station` may add rows for the stations the tests' stores name, and for this machine (the
// station name of the programs the tests start).
KelmorToolSet::CentralInitRequest StationRequest()
{
    KelmorToolSet::StationGrant grant{"station", {"psql-line"}};
    for (int i = 1; i <= 9; ++i)
        grant.stations.push_back("line-" + std::to_string(i));
    for (int i = 1; i <= 4; ++i)
        grant.stations.push_back("bench-" + std::to_string(i));
    // The zeroed array and the size less one keep the name terminated even if it is cut short.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0])
        grant.stations.emplace_back(host);
    KelmorToolSet::CentralInitRequest request;
    request.grants.push_back(grant);
    request.readers.push_back("reader");
    return request;
}

}  // namespace

std::string PgCluster::MissingServer()
{
    if (access((kServerPrograms + "/initdb").c_str(), X_OK) != 0)
        return "PostgreSQL 15's server is not installed (" + kServerPrograms +
               "/initdb is missing; scripts/setup installs the postgresql package)";
    if (geteuid() == 0 && !ServerUser())
        return "there is no postgres system user to run the server as";
    return {};
}

PgCluster::PgCluster(bool durable, bool overTcp) : durable_(durable), tcpPort_(overTcp ? FreeTcpPort() : 0)
{
    char pattern[] = "/tmp/upgradetool-pg-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("cannot make a folder for the cluster");
    dir_ = pattern;
    data_ = dir_ + "/data";
    const passwd* owner = ServerUser();
    // The server's user must own the folder, because initdb makes the data folder in it and the
    // server puts its socket and log there.
    if (owner && chown(dir_.c_str(), owner->pw_uid, owner->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + dir_ + " to the server's user");
    WriteFile(dir_ + "/superpw", kSuperPassword, owner);
    // Local connections ask for a password from the start, so the clients below need the password
    // file. --no-sync applies to initdb alone; `durable_` governs the running server.
    RunAsServerUser({kServerPrograms + "/initdb", "-D", data_, "-U", "postgres", "-A", "scram-sha-256",
                     "--pwfile=" + dir_ + "/superpw", "-E", "UTF8", "--no-locale", "--no-sync"});

    // The password file belongs to whoever runs the clients: us.
    const std::string passFile = dir_ + "/pgpass";
    WriteFile(passFile,
              std::string("*:*:*:postgres:") + kSuperPassword + "\n*:*:*:station:" + StationPassword() +
                  "\n*:*:*:reader:" + ReaderPassword() + "\n",
              nullptr);
    // libpq ignores a password file that group or others can read, and logins would then fail for
    // want of a password.
    std::filesystem::permissions(passFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Set before the first connection, as the URLs below carry no password. The variable belongs
    // to the whole process: a second cluster points it at its own file.
    setenv("PGPASSFILE", passFile.c_str(), 1);

    Start();
    using Clock = KelmorToolSet::PgConnection::Clock;
    KelmorToolSet::PgConnection admin(Url("postgres", "postgres"), Clock::now() + std::chrono::seconds(30));
    admin.Execute("CREATE ROLE station LOGIN PASSWORD '" + std::string(StationPassword()) + "'",
                  Clock::now() + std::chrono::seconds(30));
    admin.Execute("CREATE ROLE reader LOGIN PASSWORD '" + std::string(ReaderPassword()) + "'",
                  Clock::now() + std::chrono::seconds(30));
}

// An immediate stop skips the shutdown checkpoint, which is fine for data about to be deleted.
// Errors are swallowed because an exception leaving a destructor would end the test program; after
// Stop there is nothing left to shut down.
PgCluster::~PgCluster()
{
    try {
        if (running_)
            Control("immediate");
    } catch (const std::exception&) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void PgCluster::Start()
{
    // The flag changes only after Control returns, so a failed start leaves it false.
    Control("start");
    running_ = true;
}

void PgCluster::Stop()
{
    Control("fast");
    running_ = false;
}

// `action` is either "start" or a pg_ctl shutdown mode ("fast", "immediate"), which is passed on
// to -m. With -w, pg_ctl returns only once the server is up or down, so callers can connect right
// after a start.
void PgCluster::Control(const std::string& action)
{
    const std::string pgCtl = kServerPrograms + "/pg_ctl";
    if (action == "start") {
        // pg_ctl hands this string to a shell, so the quotes become an empty value and turn TCP
        // off.
        std::string settings = "-k " + dir_ + " -c listen_addresses=''";
        // Replaces the whole string. The port also becomes part of the socket file's name, which
        // is why Url adds it for socket connections too.
        if (tcpPort_ != 0)
            settings = "-k " + dir_ + " -c listen_addresses=127.0.0.1 -p " + std::to_string(tcpPort_);
        if (!durable_)
            settings += " -c fsync=off";
        settings += tlsSettings_;
        RunAsServerUser({pgCtl, "-D", data_, "-o", settings, "-l", dir_ + "/server.log", "-w", "-t", "120", "start"});
    } else {
        RunAsServerUser({pgCtl, "-D", data_, "-m", action, "-w", "-t", "120", "stop"});
    }
}

void PgCluster::RunAsServerUser(const std::vector<std::string>& argv) const
{
    // As root, {"initdb", "-D", ...} becomes {"/usr/sbin/runuser", "-u", "postgres", "--",
    // "initdb", "-D", ...}; the "--" keeps runuser from reading the program's options as its own.
    std::vector<std::string> command = argv;
    if (ServerUser())
        command.insert(command.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    const ProcessResult run = RunProcess(command, {}, 180);
    if (run.exitCode != 0)
        throw std::runtime_error(argv[0] + " failed: " + run.out + run.err);
}

// PostgreSQL uses the first line of pg_hba.conf that matches, so the line for `certLogin` has to
// stand above the one for all roles; below it, that role would be asked for a password. The local
// line keeps socket connections working with passwords.
void PgCluster::UseTls(const std::string& folder, const std::string& certLogin)
{
    if (tcpPort_ == 0)
        throw std::runtime_error("TLS needs a cluster made over TCP");
    const passwd* owner = ServerUser();
    for (const char* name : {"server.crt", "server.key", "ca.crt"}) {
        const std::string copy = data_ + "/" + name;
        std::filesystem::copy_file(folder + "/" + name, copy, std::filesystem::copy_options::overwrite_existing);
        // The server refuses a key that others may read.
        std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        if (owner && chown(copy.c_str(), owner->pw_uid, owner->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + copy + " to the server's user");
    }
    // No plain host line: a client that does not speak TLS is refused.
    WriteFile(data_ + "/pg_hba.conf",
              "local all all scram-sha-256\n"
              "hostssl all " + certLogin + " 127.0.0.1/32 cert\n"
              "hostssl all all 127.0.0.1/32 scram-sha-256\n",
              owner);
    // The file names are relative, and the server looks for them in its data folder, where the
    // loop above put the copies.
    tlsSettings_ = " -c ssl=on -c ssl_cert_file=server.crt -c ssl_key_file=server.key -c ssl_ca_file=ca.crt";
    Stop();
    Start();
}

void PgCluster::Administer(const std::string& db, const std::string& sql)
{
    using Clock = KelmorToolSet::PgConnection::Clock;
    KelmorToolSet::PgConnection admin(Url(db, "postgres"), Clock::now() + std::chrono::seconds(30));
    admin.Execute(sql, Clock::now() + std::chrono::seconds(60));
}

std::string PgCluster::CreateEmptyDatabase(const std::string& name)
{
    using Clock = KelmorToolSet::PgConnection::Clock;
    KelmorToolSet::PgConnection admin(Url("postgres", "postgres"), Clock::now() + std::chrono::seconds(30));
    // Names cannot be parameters; the tests choose plain ones. The superuser owns it (and so
    // its schema `public`): a station that owned the database could drop the tables.
    admin.Execute("CREATE DATABASE \"" + name + "\"", Clock::now() + std::chrono::seconds(60));
    return Url(name);
}

// The tables are made over a superuser connection to the new database itself, as a PostgreSQL
// connection can't switch databases. The URL returned is the one for `station`.
std::string PgCluster::CreateDatabase(const std::string& name)
{
    const std::string url = CreateEmptyDatabase(name);
    using Clock = KelmorToolSet::PgConnection::Clock;
    KelmorToolSet::PgConnection admin(AdminUrl(name), Clock::now() + std::chrono::seconds(30));
    KelmorToolSet::InitCentralDatabase(admin, StationRequest(), Clock::now() + std::chrono::seconds(120));
    return url;
}

// The host part after "@" is empty and the `host` parameter names the folder; libpq takes a value
// starting with a slash as a socket directory. So even a cluster with a TCP port is reached over
// its socket here, and the port only picks the socket file.
std::string PgCluster::Url(const std::string& db, const std::string& user, const std::string& password) const
{
    // A password over the socket says how it travels, as every program asks.
    return "postgresql://" + user + (password.empty() ? "" : ":" + password) + "@/" + db + "?host=" + dir_ +
           (tcpPort_ != 0 ? "&port=" + std::to_string(tcpPort_) : "") + (password.empty() ? "" : "&sslmode=disable");
}

}  // namespace testsupport
