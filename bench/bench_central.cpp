// Forwarding to a central PostgreSQL database, against a throwaway local cluster:
//  - catch-up: 100 000 finished local rows forwarded to a fresh central table (goal < 10 s);
//  - idle: the forwarder's CPU on a station with nothing to send (goal < 0.5 % of a core).
// The cluster keeps the server's durable defaults (fsync on), as a real server would.
// Usage: bench_central [--rows N] [--idle SECONDS] [--dir FOLDER]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "central/Forwarder.h"
#include "central/PgConnection.h"
#include "central/PgCluster.h"
#include "records/ForwardingLedger.h"
#include "records/RecordStore.h"
#include "support/CpuTime.h"
#include "support/MachineLoad.h"

using namespace KelmorToolSet;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    int64_t rows = 100'000;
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
                             "duration_ms, invalid_frames, receiver_text, pid, process_start) VALUES "
                             "(?1, ?2, 'line-4', 'upgradectl', '0.1.0', ?3, '/srv/files/app-v2.31.rs232', "
                             "'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad', 0, -1, 'V2.31', 'APP', "
                             "'ok', 4194304, 61000, 0, 'boot 1.2\r\nerase ok\r\nwrite ok\r\nverify ok\r\nUpgrade OK!\r\n', "
                             "1, '')",
                             -1, &insert, nullptr),
          db);
    const int64_t firstMs = 1'790'000'000'000;
    for (int64_t i = 0; i < rows; ++i) {
        const auto start = RecordClock::time_point(std::chrono::milliseconds(firstMs + i * 20000));
        const std::string startedAt = FormatIsoTime(start);
        const std::string endedAt = FormatIsoTime(start + std::chrono::milliseconds(61000));
        const std::string port = "/dev/ttyUSB" + std::to_string(i % 16);
        sqlite3_bind_text(insert, 1, startedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, endedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, port.c_str(), -1, SQLITE_TRANSIENT);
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
        else if (!std::strcmp(argv[i], "--idle"))
            settings.idleSeconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            settings.dir = argv[i + 1];
    }
    return settings;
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
    testsupport::PgCluster cluster(true);
    const std::string url = cluster.CreateDatabase("central");
    const std::string dir = settings.dir + "/bench-central-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string store = dir + "/records.sqlite";
    Fill(store, settings.rows);

    const auto begun = Clock::now();
    Forwarder forwarder(store, url);
    while (forwarder.Status().sent < settings.rows && Clock::now() - begun < std::chrono::minutes(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    const ForwardingStatus status = forwarder.Status();
    std::printf("catch-up: %lld rows forwarded in %.2f s (%.0f rows/s; goal < 10 s); central table holds %lld, "
                "%lld waiting%s%s\n",
                static_cast<long long>(status.sent), seconds, status.sent / seconds,
                CentralCount(cluster.AdminUrl("central")),
                static_cast<long long>(ForwardingLedger(store).Backlog().rows), status.problem.empty() ? "" : "; ",
                status.problem.c_str());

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
