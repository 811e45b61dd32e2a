// Forwarding to a central PostgreSQL database, against a throwaway local cluster that speaks
// TLS only on 127.0.0.1, as a station login (password) that verifies the server:
//  - catch-up: 1 000 000 finished local rows, a station offline for weeks, forwarded to a fresh
//    central table; the rate of each slice of 100 000 (goal: at least 20 000 rows/s in every
//    slice, the last as fast as the first: linear in the backlog);
//  - idle: the forwarder's CPU on a station with nothing to send (goal < 0.5 % of a core).
// The cluster keeps the server's durable defaults (fsync on), as a real server would.
// Usage: bench_central [--rows N] [--slice N] [--idle SECONDS] [--dir FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "central/Forwarder.h"
#include "central/ForwardingText.h"
#include "central/PgConnection.h"
#include "central/PgCluster.h"
#include "central/TestCertificates.h"
#include "records/ForwardingLedger.h"
#include "records/RecordStore.h"
#include "support/CpuTime.h"
#include "support/MachineLoad.h"
#include "support/ProcCpu.h"
#include "support/TempDir.h"

using namespace KelmorToolSet;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    int64_t rows = 1'000'000;
    int64_t slice = 100'000;
    int idleSeconds = 30;
    std::string dir = "/var/tmp";
};

void Check(int code, sqlite3* db)
{
    if (code != SQLITE_OK && code != SQLITE_DONE) {
        std::fprintf(stderr, "bench_central: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Finished rows as a line writes them over weeks, in one transaction; a receiver's usual
// few hundred bytes of text each.
void Fill(const std::string& path, int64_t rows)
{
    RecordStore(path, {});  // makes the schema
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO upgrades (started_at, ended_at, station, program, version, port, file_path, "
                             "file_sha256, entry_index, entry_id, software_version, data_type_name, result, bytes_sent, "
                             "duration_ms, invalid_frames, receiver_text, pid, process_start, port_label, unit_id, "
                             "entry_count) VALUES "
                             "(?1, ?2, 'line-4', 'upgradectl', '0.1.0', ?3, '/srv/files/app-v2.31.rs232', "
                             "'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad', 0, -1, 'V2.31', 'APP', "
                             "'ok', 4194304, 61000, 0, 'boot 1.2\r\nerase ok\r\nwrite ok\r\nverify ok\r\nUpgrade OK!\r\n', "
                             "1, '', ?4, ?5, 1)",
                             -1, &insert, nullptr),
          db);
    const int64_t firstMs = 1'790'000'000'000;
    for (int64_t i = 0; i < rows; ++i) {
        const auto start = RecordClock::time_point(std::chrono::milliseconds(firstMs + i * 20000));
        const std::string startedAt = FormatIsoTime(start);
        const std::string endedAt = FormatIsoTime(start + std::chrono::milliseconds(61000));
        const std::string port = "/dev/ttyUSB" + std::to_string(i % 16);
        const std::string label = "slot " + std::to_string(i % 16 + 1);
        const std::string unit = "SN" + std::to_string(40'000'000 + i);
        sqlite3_bind_text(insert, 1, startedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, endedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, port.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, label.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, unit.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

long long CentralCount(const std::string& url)
{
    PgConnection db(url, Clock::now() + std::chrono::seconds(30));
    return db.Execute("SELECT count(*) FROM upgrades", Clock::now() + std::chrono::seconds(30)).Number(0, 0);
}

Settings Parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows"))
            settings.rows = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--slice"))
            settings.slice = std::max<int64_t>(1, std::atoll(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--idle"))
            settings.idleSeconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            settings.dir = argv[i + 1];
    }
    return settings;
}

// The certificates of a factory's authority, its server (for 127.0.0.1), in `certs`; the
// server's own files copied to `server`.
void MakeCertificates(const TempDir& certs, const TempDir& server)
{
    Certificate(certs, "ca", "factory records CA", "");
    Certificate(certs, "server", "127.0.0.1", "ca", "127.0.0.1");
    for (const char* name : {"ca.crt", "server.crt", "server.key"})
        std::filesystem::copy_file(certs.Path(name), server.Path(name));
}

// The server process that serves the station's connection (the forwarder's).
pid_t StationBackend(const std::string& adminUrl)
{
    PgConnection db(adminUrl, Clock::now() + std::chrono::seconds(30));
    const PgResult found = db.Execute("SELECT pid FROM pg_stat_activity WHERE usename = 'station'",
                                      Clock::now() + std::chrono::seconds(30));
    return found.Rows() == 1 ? static_cast<pid_t>(found.Number(0, 0)) : 0;
}

// Forwards until every row is sent (or ten minutes pass), noting when each slice was done.
void CatchUp(const std::string& store, const std::string& url, const std::string& adminUrl, const Settings& settings)
{
    const bench::ProcessCpu cpuBefore = bench::ThisProcessCpu();
    const auto begun = Clock::now();
    Forwarder forwarder(store, url);
    std::vector<double> sliceEnds;
    std::string shown;
    ForwardingStatus status;
    for (;;) {
        status = forwarder.Status();
        while (status.sent >= settings.slice * static_cast<int64_t>(sliceEnds.size() + 1))
            sliceEnds.push_back(std::chrono::duration<double>(Clock::now() - begun).count());
        if (shown.empty() && status.sent >= settings.rows / 2)
            shown = WaitingText(status);
        if (status.sent >= settings.rows || Clock::now() - begun > std::chrono::minutes(10))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    status = forwarder.Status();
    std::printf("catch-up: %lld rows forwarded in %.2f s (%.0f rows/s)%s%s\n", static_cast<long long>(status.sent),
                seconds, status.sent / seconds, status.problem.empty() ? "" : "; ", status.problem.c_str());
    double slowest = 1e18, fastest = 0, previous = 0;
    for (std::size_t i = 0; i < sliceEnds.size(); ++i) {
        const double rate = static_cast<double>(settings.slice) / (sliceEnds[i] - previous);
        std::printf("  rows %7lld-%7lld: %6.2f s, %.0f rows/s\n", static_cast<long long>(i * settings.slice),
                    static_cast<long long>((i + 1) * settings.slice), sliceEnds[i] - previous, rate);
        slowest = std::min(slowest, rate);
        fastest = std::max(fastest, rate);
        previous = sliceEnds[i];
    }
    if (!sliceEnds.empty())
        std::printf("  slowest slice %.0f rows/s, fastest %.0f (goal: every slice >= 20000 rows/s: %s)\n", slowest,
                    fastest, slowest >= 20000 ? "met" : "MISSED");
    std::printf("  shown half way: \"%s\"\n", shown.c_str());
    const double forwarderCpu = bench::Seconds((bench::ThisProcessCpu() - cpuBefore).Total());
    const pid_t backend = StationBackend(adminUrl);
    std::printf("  CPU: the forwarder %.2f s, the server's process for it %.2f s (%.1f + %.1f us a row)\n",
                forwarderCpu, backend ? bench::ProcessCpuSeconds(backend) : 0.0, 1e6 * forwarderCpu / settings.rows,
                backend ? 1e6 * bench::ProcessCpuSeconds(backend) / settings.rows : 0.0);
    forwarder.Stop(std::chrono::seconds(5));
}

}  // namespace

int main(int argc, char** argv)
{
    const Settings settings = Parse(argc, argv);
    const std::string missing = testsupport::PgCluster::MissingServer();
    if (!missing.empty()) {
        std::printf("bench_central: skipped: %s\n", missing.c_str());
        return 0;
    }
    std::printf("%s\n", bench::MachineLoad().c_str());
    TempDir certs, serverFiles;
    MakeCertificates(certs, serverFiles);
    testsupport::PgCluster cluster(true, true);
    cluster.CreateDatabase("central");
    cluster.UseTls(serverFiles.path(), "no-certificate-login");
    // The station's login, by password, verifying the server against the factory's authority.
    const std::string url = "postgresql://station@127.0.0.1:" + std::to_string(cluster.TcpPort()) +
                            "/central?sslmode=verify-full&sslrootcert=" + certs.Path("ca.crt");
    const std::string dir = settings.dir + "/bench-central-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string store = dir + "/records.sqlite";
    const auto fillBegun = Clock::now();
    Fill(store, settings.rows);
    std::printf("%lld finished rows waiting in the store (filled in %.1f s)\n", static_cast<long long>(settings.rows),
                std::chrono::duration<double>(Clock::now() - fillBegun).count());

    CatchUp(store, url, cluster.AdminUrl("central"), settings);
    std::printf("central table holds %lld, %lld waiting\n", CentralCount(cluster.AdminUrl("central")),
                static_cast<long long>(ForwardingLedger(store).Backlog().rows));
    Forwarder forwarder(store, url);

    // Idle: everything sent, nothing finishes; only the forwarder's thread is alive besides
    // this one, which sleeps.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const bench::ProcessCpu before = bench::ThisProcessCpu();
    const auto idleBegun = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(settings.idleSeconds));
    const double idleSpan = std::chrono::duration<double>(Clock::now() - idleBegun).count();
    const bench::ProcessCpu used = bench::ThisProcessCpu() - before;
    std::printf("idle: %.4f %% of a core over %.0f s (%.3f ms CPU; goal < 0.5 %%)\n",
                100.0 * bench::Seconds(used.Total()) / idleSpan, idleSpan, 1000.0 * bench::Seconds(used.Total()));
    forwarder.Stop(std::chrono::seconds(5));
    std::filesystem::remove_all(dir);
    return 0;
}
