// The line report over a busy day: 1 000 000 attempt rows over 24 hours from 20 stations of 16
// ports each (units of two entries, three software versions, 2 % failed with the receiver's
// text), read and reckoned into the report's document:
//  - local: ReadLocalReportRows + ReportBuilder over the records store (goal < 2 s);
//  - central: ReadCentralReportRows + ReportBuilder over the same rows in a throwaway
//    PostgreSQL cluster (goal < 3 s).
// Both sides are filled by SQL from one row number, so they hold the same rows, and the two
// documents must agree. Each figure is the median of three runs.
// Usage: bench_report [--rows N] [--dir FOLDER] [--url CENTRAL [--fill]]
// --url times the central side on a server of your own, over the rows it holds for
// 2026-12-17, and leaves the local side out; --fill first adds the day's rows there (as an
// administrator: it runs central init).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "central/PgCluster.h"
#include "central/CentralInit.h"
#include "central/PgConnection.h"
#include "records/RecordStore.h"
#include "report/ReportDocument.h"
#include "report/ReportSources.h"
#include "support/CpuTime.h"
#include "support/MachineLoad.h"

using namespace KelmorToolSet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;
constexpr int64_t kDayMs = 86'400'000;
const int64_t kFirstMs = 1'797'465'600'000;  // 2026-12-17T00:00:00Z
constexpr int kStations = 20;
const std::string kDuration = "(40000 + (i * 7919) % 20000)";
const char* const kColumns =
    "station, started_at, ended_at, port, port_label, result, duration_ms, unit_id, entry_index, entry_id, "
    "software_version, receiver_text, program, version, file_path, file_sha256, data_type_name, bytes_sent, "
    "invalid_frames";

struct Settings {
    int64_t rows = 1'000'000;
    std::string dir = "/var/tmp";
    std::string url;  // a central table of the day's rows already there, instead of a throwaway cluster
    bool fill = false;  // with url: add the day's rows there first
};

// Which station row i comes from, as SQL: a unit's two entries come from the same one, and
// the units go round the stations.
std::string StationNumberSql()
{
    return "(i / 32 % " + std::to_string(kStations) + " + 1)";
}

// Row i's values as SQL over `i`, in kColumns' order, the same in both dialects: port i % 16
// of its station takes its k-th row (k = i / 16), each unit two entries in a row; one row in
// fifty fails, a few lose the port or time out. `crlf` is the dialect's line end.
std::string RowValuesSql(const std::string& crlf, const std::string& startedAt, const std::string& endedAt)
{
    const std::string hash = "((i * 2654435761) % 1000)";
    const std::string k = "(i / 16)";
    const std::string line = " || " + crlf + " || ";
    const std::string result = "CASE WHEN " + hash + " < 20 THEN 'failed' WHEN " + hash + " < 23 THEN 'port-lost' WHEN " +
                               hash + " < 25 THEN 'timeout' ELSE 'ok' END";
    const std::string version =
        "CASE (" + k + " / 2 + " + k + " % 2) % 3 WHEN 0 THEN 'SW0203' WHEN 1 THEN 'SW0204' ELSE 'SW0301' END";
    const std::string text = "CASE WHEN " + hash + " < 20 THEN 'boot 1.2'" + line + "'erase ok'" + line + "CASE " +
                             hash + " % 3 WHEN 0 THEN 'Flash write error' WHEN 1 THEN 'Verify failed: block 12' " +
                             "ELSE 'No answer from flash' END" + line + "'' WHEN " + hash + " < 25 THEN 'boot 1.2' " +
                             "ELSE 'boot 1.2'" + line + "'erase ok'" + line + "'write ok'" + line + "'verify ok'" +
                             line + "'Upgrade OK!'" + line + "'' END";
    return "'line-' || " + StationNumberSql() + ", " + startedAt + ", " + endedAt + ", '/dev/ttyUSB' || (i % 16), 'slot ' || (i % 16 + 1), " +
           result + ", " + kDuration + ", 'U' || ((i % 16) * 1000000 + " + k + " / 2), " + k + " % 2, " + k +
           " % 2, " + version + ", " + text +
           ", 'upgradectl', '0.9.0', '/srv/line4.pck', "
           "'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad', 'APP', 4194304, 0";
}

// Millisecond of row i: the rows spread evenly over the day.
std::string RowMs(int64_t rows)
{
    return "(" + std::to_string(kFirstMs) + " + i * " + std::to_string(kDayMs) + " / " + std::to_string(rows) + ")";
}

void Check(int code, sqlite3* db)
{
    if (code != SQLITE_OK && code != SQLITE_DONE) {
        std::fprintf(stderr, "bench_report: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The local store, in one statement: a recursive CTE of row numbers.
void FillLocal(const std::string& path, int64_t rows)
{
    { RecordStore create(path); }
    const auto isoText = [](const std::string& ms) {
        return "strftime('%Y-%m-%dT%H:%M:%S', " + ms + " / 1000, 'unixepoch') || '.' || printf('%03d', " + ms +
               " % 1000) || 'Z'";
    };
    const std::string ms = RowMs(rows);
    const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                            std::to_string(rows) + ") INSERT INTO upgrades (id, pid, process_start, " + kColumns +
                            ") SELECT i + 1, 4242, '8812345', " +
                            RowValuesSql("char(13, 10)", isoText(ms), isoText("(" + ms + " + " + kDuration + ")")) + " FROM n";
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// The central table, made by the tool's own schema steps (central init; nothing to do when
// made already), in one INSERT ... SELECT as its owner: each station forwards from a store of
// its own.
void FillCentral(const std::string& adminUrl, int64_t rows)
{
    const auto deadline = [] { return Clock::now() + std::chrono::minutes(10); };
    PgConnection db(adminUrl, deadline());
    InitCentralDatabase(db, {}, deadline());
    const auto stamp = [](const std::string& ms) {
        return "timestamptz 'epoch' + (" + ms + ") * interval '1 millisecond'";
    };
    const std::string ms = RowMs(rows);
    const std::string storeId = "('7f1c2a9e-4b7d-4c1e-9a55-2f0d8e6b3c' || lpad(" + StationNumberSql() + "::text, 2, '0'))::uuid";
    db.Execute(std::string("INSERT INTO upgrades (store_id, id, ") + kColumns + ") SELECT " + storeId + ", i + 1, " +
                   RowValuesSql("E'\\r\\n'", stamp(ms), stamp("(" + ms + " + " + kDuration + ")")) +
                   " FROM generate_series(0::bigint, " + std::to_string(rows - 1) + ") AS i",
               deadline());
    // A long-lived server has analysed its table; a fresh one has not.
    db.Execute("VACUUM ANALYZE upgrades", deadline());
}

// As upgradectl report reads the central table: in time order, which is each store's own here
// (the rows' ids rise with their times), so it never has to read them again in store order.
void ReadCentralAsTheReportDoes(const std::string& url, const RecordFilter& filter, const ReportRowSink& sink)
{
    ReadCentralReportRows(url, filter, sink, [] { throw std::runtime_error("the rows came out of store order"); });
}

RecordFilter TheDay()
{
    RecordFilter filter;
    filter.since = RecordClock::time_point(std::chrono::milliseconds(kFirstMs));
    filter.until = RecordClock::time_point(std::chrono::milliseconds(kFirstMs + kDayMs - 1));
    return filter;
}

struct Reading {
    double seconds = 0;  // the median run
    int64_t rows = 0;
    nlohmann::json document;
};

// Reads and reckons the whole report kRuns times, as upgradectl report does.
Reading TimeReport(void (*reader)(const std::string&, const RecordFilter&, const ReportRowSink&),
                   const std::string& where, const char* kind)
{
    Reading reading;
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        const auto begun = Clock::now();
        ReportBuilder builder({TheDay(), kind, where});
        int64_t rows = 0;
        reader(where, TheDay(), [&](const ReportRow& row) {
            builder.Add(row);
            ++rows;
        });
        nlohmann::json document = builder.Document();
        runs.push_back(std::chrono::duration<double>(Clock::now() - begun).count());
        reading.rows = rows;
        reading.document = std::move(document);
    }
    std::sort(runs.begin(), runs.end());
    reading.seconds = runs[runs.size() / 2];
    return reading;
}

// The reader alone, its rows counted and dropped: how much of the time is reading, and how
// much of that is this process's CPU (the rest is the source's own work, or waiting for it).
struct ReadingOnly {
    double seconds = 0;
    double cpuSeconds = 0;
};

ReadingOnly TimeReadingOnly(void (*reader)(const std::string&, const RecordFilter&, const ReportRowSink&),
                            const std::string& where)
{
    std::vector<std::pair<double, double>> runs;
    for (int run = 0; run < kRuns; ++run) {
        const auto begun = Clock::now();
        const bench::ProcessCpu cpuBefore = bench::ThisProcessCpu();
        int64_t rows = 0;
        reader(where, TheDay(), [&](const ReportRow&) { ++rows; });
        runs.emplace_back(std::chrono::duration<double>(Clock::now() - begun).count(),
                          bench::Seconds((bench::ThisProcessCpu() - cpuBefore).Total()));
    }
    std::sort(runs.begin(), runs.end());
    return {runs[runs.size() / 2].first, runs[runs.size() / 2].second};
}

void PrintReadingOnly(const ReadingOnly& reading)
{
    std::printf("         of which %.2f s reading the rows alone (%.2f s CPU in this process)\n", reading.seconds,
                reading.cpuSeconds);
}

void Print(const char* name, const Reading& reading, const char* goal)
{
    std::printf("%-8s %.2f s for %lld rows (%.0f rows/s; goal: < %s)\n", name, reading.seconds,
                static_cast<long long>(reading.rows), reading.rows / reading.seconds, goal);
}

// The figures without what tells one reading from the other.
nlohmann::json Figures(nlohmann::json document)
{
    document.erase("source");
    document.erase("generated_at");
    return document;
}

Settings Parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--fill"))
            settings.fill = true;
        else if (hasValue && !std::strcmp(argv[i], "--rows"))
            settings.rows = std::max<int64_t>(1, std::atoll(argv[++i]));
        else if (hasValue && !std::strcmp(argv[i], "--dir"))
            settings.dir = argv[++i];
        else if (hasValue && !std::strcmp(argv[i], "--url"))
            settings.url = argv[++i];
    }
    return settings;
}

int TimeServerOfYourOwn(const Settings& settings)
{
    const std::string& url = settings.url;
    std::printf("%s\n", bench::MachineLoad().c_str());
    try {
        if (settings.fill)
            FillCentral(url, settings.rows);
        Print("central", TimeReport(&ReadCentralAsTheReportDoes, url, "central"), "3 s");
        PrintReadingOnly(TimeReadingOnly(&ReadCentralAsTheReportDoes, url));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_report: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const Settings settings = Parse(argc, argv);
    if (!settings.url.empty())
        return TimeServerOfYourOwn(settings);
    const std::string folder = settings.dir + "/bench-report-" + std::to_string(::getpid());
    const std::string store = folder + "/records.sqlite";
    std::filesystem::create_directories(folder);
    std::printf("%s\n%lld rows over 24 h, %d stations of 16 ports, in %s\n", bench::MachineLoad().c_str(),
                static_cast<long long>(settings.rows), kStations, store.c_str());
    try {
        auto begun = Clock::now();
        FillLocal(store, settings.rows);
        std::printf("fill     %.1f s local (one statement, not a goal)\n",
                    std::chrono::duration<double>(Clock::now() - begun).count());
        const Reading local = TimeReport(&ReadLocalReportRows, store, "local");
        Print("local", local, "2 s");
        PrintReadingOnly(TimeReadingOnly(&ReadLocalReportRows, store));

        const std::string missing = testsupport::PgCluster::MissingServer();
        if (!missing.empty()) {
            std::printf("central  skipped: %s\n", missing.c_str());
        } else {
            testsupport::PgCluster cluster(true);
            cluster.CreateDatabase("central");
            // Read as a login with the reader's rights, as a report is.
            const std::string url = cluster.Url("central", "reader");
            begun = Clock::now();
            FillCentral(cluster.AdminUrl("central"), settings.rows);
            std::printf("fill     %.1f s central (one statement and VACUUM ANALYZE, not a goal)\n",
                        std::chrono::duration<double>(Clock::now() - begun).count());
            const Reading central = TimeReport(&ReadCentralAsTheReportDoes, url, "central");
            Print("central", central, "3 s");
            PrintReadingOnly(TimeReadingOnly(&ReadCentralAsTheReportDoes, url));
            const nlohmann::json differences = nlohmann::json::diff(Figures(local.document), Figures(central.document));
            std::printf("agree    %s (the two documents, apart from source and generated_at)\n",
                        differences.empty() ? "yes" : differences.dump().substr(0, 2000).c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_report: %s\n", error.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
