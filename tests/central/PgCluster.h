#pragma once
// A throwaway PostgreSQL cluster: initdb in a temporary folder, the server listening only on
// a Unix socket in that folder (no TCP), run as the `postgres` system user when the caller
// is root (the server refuses to run as root). Passwords are required (scram-sha-256); the
// cluster writes a password file and points PGPASSFILE at it, so clients started by the
// caller find their passwords the way every PostgreSQL client does. Stopped and removed
// when the object goes, whatever happened before.
#include <string>
#include <vector>

namespace testsupport {

class PgCluster {
public:
    // Why no cluster can be made here (the server's programs are missing); empty when one can.
    static std::string MissingServer();

    // Makes and starts the cluster, with two logins that own nothing: `station` and `reader`.
    // `durable` false turns fsync off (tests); true keeps the server's defaults (figures).
    // `overTcp` has it listen on a free port of 127.0.0.1 as well (TcpPort). Throws
    // std::runtime_error with the server's words.
    explicit PgCluster(bool durable = false, bool overTcp = false);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    void Stop();
    void Start();

    // Restarts the cluster speaking TLS on its TCP port, and TLS only: `folder` holds
    // server.crt and server.key (its certificate and key) and ca.crt (the authority whose
    // client certificates it takes). Role `certLogin` logs in by a client certificate whose
    // common name is its name; every other role by password. Needs a cluster made over TCP.
    void UseTls(const std::string& folder, const std::string& certLogin);
    // Runs one statement as the superuser in database `db`.
    void Administer(const std::string& db, const std::string& sql);

    // Makes database `name`, owned by the superuser, with the tool's tables made there as an
    // administrator does it (central init), `station` given upgradetool_station for the
    // stations line-1 to line-9, bench-1 to bench-4, psql-line and this machine's host name,
    // and `reader` upgradetool_reader; returns its URL for `station` (no password in it: it
    // comes from the password file).
    std::string CreateDatabase(const std::string& name);
    // The same database with nothing of the tool's in it yet.
    std::string CreateEmptyDatabase(const std::string& name);
    // The superuser's URL of `db`: what an administrator gives central init.
    std::string AdminUrl(const std::string& db) const { return Url(db, "postgres"); }
    // The URL of `db` for `user` over the cluster's socket, with `password` in it when not
    // empty (and sslmode=disable then: a local socket).
    std::string Url(const std::string& db, const std::string& user = "station", const std::string& password = "") const;
    static const char* StationPassword() { return "station-secret-7731"; }
    static const char* ReaderPassword() { return "reader-secret-2264"; }
    // The port it listens on at 127.0.0.1; 0 when it listens on its socket only.
    int TcpPort() const { return tcpPort_; }

private:
    void Control(const std::string& action);
    void RunAsServerUser(const std::vector<std::string>& argv) const;

    std::string dir_;
    std::string data_;
    bool durable_;
    int tcpPort_ = 0;
    bool running_ = false;
    std::string tlsSettings_;  // the server's TLS settings, once UseTls has given them
};

}  // namespace testsupport
