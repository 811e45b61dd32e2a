// The records store with a shift's worth of history and more: 1 000 000 rows.
//  - Finish: the time to finish one attempt's row while the store is that large (p50, p99);
//  - since: the rows of the last day, through the store and through `upgradectl records`;
//  - CSV: every row exported, through the store and through `upgradectl records --csv`.
// The file lives on disk (not a memory file system), as at a station.
// Usage: bench_records [--rows N] [--dir FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "records/RecordCsv.h"
#include "records/RecordStore.h"
#include "support/MachineLoad.h"

using namespace KelmorToolSet;
using Clock = std::chrono::steady_clock;

// Fills a scratch database directly through SQLite, then times the records store and the
// upgradectl program against the same file. The store is opened once beforehand to create the
// table that Fill inserts into, and again afterwards so that opening is timed on the full file.
// Finishes adds its own rows before Since and Csv read the store. Times are wall times in
// milliseconds, and the goals are printed beside them without affecting the exit code.
extern char** environ;

namespace {

constexpr int kPorts = 16;
constexpr int kFinishes = 2000;
// 24 x 60 x 60 x 1000 milliseconds.
constexpr int64_t kDayMs = 86'400'000;
const int64_t kFirstDayMs = 1'790'000'000'000;  // late 2026

struct Settings {
    int64_t rows = 1'000'000;
    std::string dir = "/var/tmp";
};

// Converts to a floating-point count, so parts of a millisecond survive: 1500 us gives 1.5.
double Ms(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// Cycles through the ports by row number: rows 3 and 19 both get the path with "1.3".
std::string Port(int64_t i)
{
    return "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1." + std::to_string(i % kPorts) + ":1.0-port0";
}

// Seven rows in ten are "ok"; those ending in 7, 8 and 9 get the other three results. The strings
// are static, which Fill relies on when it binds them without a copy.
const char* Result(int64_t i)
{
    static const char* const kResults[] = {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "failed", "timeout", "port-lost"};
    return kResults[i % 10];
}

// SQLITE_DONE passes as well, since that is what stepping an INSERT returns when it succeeds. Any
// other code ends the program at once instead of throwing.
void Check(int code, sqlite3* db)
{
    if (code != SQLITE_OK && code != SQLITE_DONE) {
        std::fprintf(stderr, "bench_records: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Rows spread evenly over the days before now, written in one transaction: what a line
// would have written one by one over months.
void Fill(const std::string& path, int64_t rows, int64_t days)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    // Without one transaction around the loop, SQLite would commit every row by itself, which on a
    // disk would make the fill very slow.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    // Prepared once and run for each row. Only the two times, the port and the result vary; the
    // other columns are the same constants throughout.
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO upgrades (started_at, ended_at, station, program, version, port, file_path, "
                             "file_sha256, entry_index, entry_id, software_version, data_type_name, result, bytes_sent, "
                             "duration_ms, invalid_frames, receiver_text, pid, process_start) VALUES "
                             "(?1, ?2, 'line-4', 'upgradectl', '0.1.0', ?3, '/srv/files/app-v2.31.rs232', "
                             "'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad', 0, -1, 'V2.31', 'APP', "
                             "?4, 4194304, 61000, 0, 'boot 1.2\r\nerase ok\r\nwrite ok\r\nverify ok\r\nUpgrade OK!\r\n', "
                             "1, '')",
                             -1, &insert, nullptr),
          db);
    // For a million rows over 100 days this is 8640 ms, so the last row starts 8640 ms before the
    // end of day 100. The row count is the divisor and must be above zero.
    const int64_t stepMs = days * kDayMs / rows;
    for (int64_t i = 0; i < rows; ++i) {
        const auto start = RecordClock::time_point(std::chrono::milliseconds(kFirstDayMs + i * stepMs));
        const std::string startedAt = FormatIsoTime(start);
        // The 61 seconds agree with the duration_ms of 61000 in the INSERT.
        const std::string endedAt = FormatIsoTime(start + std::chrono::milliseconds(61000));
        const std::string port = Port(i);
        // SQLITE_TRANSIENT makes SQLite take its own copy, as these strings live only for one pass
        // of the loop.
        sqlite3_bind_text(insert, 1, startedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, endedAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, port.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, Result(i), -1, SQLITE_STATIC);
        Check(sqlite3_step(insert), db);
        // A statement must be reset before it can be bound and stepped again. The old bindings
        // stay, but each pass sets all four anew.
        sqlite3_reset(insert);
    }
    // Must come before the close: sqlite3_close refuses a connection that still has an unfinalized
    // statement.
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// Sorts its own copy, so the caller's order is kept. The index is rounded down: for 2000 values, p
// 0.99 gives 1979.01 and so element 1979, and p 1.0 gives the largest. The values must not be
// empty.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Each pass begins a new attempt and finishes that same one by its id, so the store grows by one
// row a pass while it is timed.
void Finishes(RecordStore& store)
{
    std::vector<double> begins, finishes;
    AttemptStart start;
    start.port = Port(3);
    start.filePath = "/srv/files/app-v2.31.rs232";
    AttemptEnd end;
    end.bytesSent = 4194304;
    end.receiverText = std::string(2000, 'r');
    for (int i = 0; i < kFinishes; ++i) {
        // The middle reading ends Begin's time and starts Finish's, so nothing between the two
        // calls goes uncounted.
        auto t0 = Clock::now();
        const int64_t id = store.Begin(start);
        auto t1 = Clock::now();
        store.Finish(id, end);
        auto t2 = Clock::now();
        begins.push_back(Ms(t1 - t0));
        finishes.push_back(Ms(t2 - t1));
    }
    std::printf("Finish    p50 %.3f ms  p99 %.3f ms  max %.3f ms  (goal: p99 < 5 ms)\n", Percentile(finishes, 0.5),
                Percentile(finishes, 0.99), Percentile(finishes, 1.0));
    std::printf("Begin     p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", Percentile(begins, 0.5), Percentile(begins, 0.99),
                Percentile(begins, 1.0));
}

// Runs upgradectl with standard output thrown away; the wall time, or a negative one when
// it could not run or failed.
double CommandMs(std::vector<std::string> argv)
{
    // posix_spawn wants an array of writable char pointers that ends in a null. These point into
    // argv, a copy owned by this call, which must stay unchanged until the spawn.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Replaces descriptor 1 in the child only; standard error is still shared, so its messages
    // remain visible.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = -1;
    // Takes args[0] as a path, with no search through PATH, and returns the error number itself
    // instead of setting errno.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = Ms(Clock::now() - t0);
    // A child ended by a signal counts as failed, just like one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// With 100 days the bound is 99 days after the first. At 8640 ms a row that is row 990000, so the
// last 10000 of a million filled rows fall inside it.
void Since(RecordStore& store, const std::string& path, int64_t days)
{
    RecordFilter filter;
    filter.since = RecordClock::time_point(std::chrono::milliseconds(kFirstDayMs + (days - 1) * kDayMs));
    std::vector<double> times;
    std::size_t rows = 0;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        // The time covers building the whole result, not just finding the rows.
        rows = store.Query(filter).size();
        times.push_back(Ms(Clock::now() - t0));
    }
    std::printf("since     %.1f ms median for the last day's %zu rows through the store (goal: < 200 ms)\n",
                Percentile(times, 0.5), rows);
    const std::string since = FormatIsoTime(*filter.since);
    for (const char* form : {"--json", "--csv"}) {
        times.clear();
        // A failed run gives -1 and sorts first, so the median of three turns negative only when
        // at least two runs failed.
        for (int i = 0; i < 3; ++i)
            times.push_back(CommandMs({UPGRADECTL_PATH, "records", "--records", path, "--since", since, form}));
        std::printf("since     %.1f ms median for `upgradectl records --since %s %s` (the whole program)\n",
                    Percentile(times, 0.5), since.c_str(), form);
    }
}

void Csv(RecordStore& store, const std::string& path, const std::string& dir)
{
    const std::string out = dir + "/bench-records.csv";
    auto t0 = Clock::now();
    {
        // The inner block closes the file before the clock is read, so flushing the last buffered
        // rows is part of the time and the size read below is complete.
        std::ofstream file(out, std::ios::binary);
        WriteCsvHeader(file);
        // Writes each row as it is handed over, so the export does not collect them all first as
        // Query does in Since.
        store.ForEach({}, [&](const Record& record) {
            WriteCsvRow(file, record);
            return true;
        });
    }
    const double storeMs = Ms(Clock::now() - t0);
    const auto size = std::filesystem::file_size(out);
    std::filesystem::remove(out);
    std::printf("CSV       %.2f s for every row through the store, %.0f MiB (goal: < 10 s)\n", storeMs / 1000,
                static_cast<double>(size) / (1 << 20));
    const double commandMs = CommandMs({UPGRADECTL_PATH, "records", "--records", path, "--csv"});
    std::printf("CSV       %.2f s for `upgradectl records --csv` (the whole program)\n", commandMs / 1000);
}

// Reads the words in pairs of name and value. A pair with an unknown name is skipped, and so is a
// last word without a value.
Settings Parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0)
            settings.rows = std::stoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            settings.dir = argv[i + 1];
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    const Settings settings = Parse(argc, argv);
    // The process id keeps runs that share a directory apart.
    const std::string folder = settings.dir + "/bench-records-" + std::to_string(getpid());
    const std::string path = folder + "/records.sqlite";
    const int64_t days = 100;
    std::printf("%s\n%lld rows over %lld days, %d ports, in %s\n", bench::MachineLoad().c_str(),
                static_cast<long long>(settings.rows), static_cast<long long>(days), kPorts, path.c_str());
    try {
        { RecordStore create(path); }
        auto t0 = Clock::now();
        Fill(path, settings.rows, days);
        std::printf("fill      %.1f s (one transaction, not a goal)\n", Ms(Clock::now() - t0) / 1000);
        // The clock starts again here, so opening the store is timed apart from the fill.
        t0 = Clock::now();
        RecordStore store(path);
        std::printf("open      %.1f ms (schema check and the scan for interrupted rows)\n", Ms(Clock::now() - t0));
        Finishes(store);
        Since(store, path, days);
        Csv(store, path, folder);
    } catch (const RecordStoreError& error) {
        std::fprintf(stderr, "bench_records: %s\n", error.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    // The store was destroyed at the end of the try block, so it no longer uses the file when the
    // folder goes.
    std::filesystem::remove_all(folder);
    return 0;
}
