// `upgradectl station` as a child process, in one of three figures:
//  - idle (the default): sixteen armed ports and no receiver on any, what a station costs the
//    line PC between units; its CPU time over a quiet window is read from /proc. Goal: under
//    1 % of a core.
//  - --lines N: N receivers paced at 115200 baud, one unit each, all at once, against one
//    line alone in the same run (the median of three); each unit's time on the wire is set
//    against the lone line's (its ratio: the lone line's time / the unit's), and against the
//    time its row in the records store says it took (wire time / duration_ms: a front end that
//    lags stamps rows late). The station's main thread's CPU (the front-end thread every event
//    goes through) is read from /proc/PID/task/PID/stat. With --ser2net every line goes
//    through a ser2net on loopback (rfc2217://), the lone line too. Goals: the wire's median
//    and worst ratio at least 0.99; the recorded ratios at least 0.995; the main thread under
//    10 % of a core.
//  - --history ROWS: units served on a records store that already holds ROWS rows of a busy
//    station's history, side by side with an empty store: 16 lines (--lines), 4 units each
//    (--units), a unit's id read from its greeting (so the store is asked whether it took the
//    file before), Ctrl-C as soon as the station has heard the last unit's result. Goals: the station's CPU a unit
//    within 10 % of the empty store's, and every verified unit with its ok row after Ctrl-C.
//    The large store is made once in --store-dir (default /var/tmp) and used again.
// Usage: bench_station [--lines N [--ser2net]] [--history ROWS [--units K] [--rounds R]
//                      [--store-dir DIR]] [UPGRADECTL]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "records/Sha256.h"
#include "support/BenchImage.h"
#include "support/HistoryStore.h"
#include "support/MachineLoad.h"
#include "support/ProcCpu.h"
#include "support/PtyLines.h"
#include "support/SpawnQuiet.h"
#include "support/StationRun.h"

using namespace std::chrono_literals;

namespace {

constexpr int kLines = 16;
constexpr auto kSettle = 8s;    // every port opened and armed, the first idle reports passed
constexpr auto kWindow = 20s;
constexpr double kGoalPercent = 1.0;

struct Settings {
    std::string upgradectl = UPGRADECTL_PATH;
    int lines = 0;
    bool throughSer2net = false;
    int64_t historyRows = 0;
    int unitsPerLine = 4;
    int rounds = 2;
    std::string storeDir = "/var/tmp";
};

pid_t SpawnStation(const std::string& upgradectl, const std::vector<std::string>& ports, const std::string& file)
{
    std::vector<std::string> words{upgradectl, "station", "--no-records"};
    const std::vector<std::string> portWords = bench::PortArguments(ports);
    words.insert(words.end(), portWords.begin(), portWords.end());
    words.push_back(file);
    return bench::SpawnQuiet(words);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<double> Values(const std::map<std::string, double>& seconds)
{
    std::vector<double> values;
    for (const auto& [serial, value] : seconds)
        values.push_back(value);
    return values;
}

int AtTheWiresPace(const Settings& settings, const std::string& folder, const std::string& file)
{
    constexpr std::size_t kPayload = 128 * 1024;
    bench::WriteBenchFile(file, kPayload);
    std::printf("upgradectl station, %d receivers paced at 115200 baud, one unit each, %zu KiB image (%s):\n",
                settings.lines, kPayload / 1024, bench::MachineLoad().c_str());
    bench::StationRunOptions options;
    options.upgradectl = settings.upgradectl;
    options.folder = folder;
    options.file = file;
    options.throughSer2net = settings.throughSer2net;
    // The lone line's time is the median of three, so that one slow run does not set the bar.
    std::vector<double> lone;
    for (int run = 0; run < 3; ++run) {
        options.serialPrefix = "ALONE" + std::to_string(run);
        lone.push_back(Values(bench::RunStation(options).wireSeconds).front());
    }
    const double alone = Median(lone);
    options.lines = settings.lines;
    options.serialPrefix = "LINE";
    options.store = folder + "/records.sqlite";
    const auto since = std::chrono::system_clock::now();
    const bench::StationRunResult run = bench::RunStation(options);
    std::vector<double> wire;
    for (const double seconds : Values(run.wireSeconds))
        wire.push_back(alone / seconds);
    std::sort(wire.begin(), wire.end());
    const bench::Ratios recorded = bench::WireOverRecorded(run.wireSeconds, bench::RecordedSeconds(options.store, since));
    const double mainPercent = 100.0 * run.mainThreadCpu / run.unitsWall;
    const std::vector<double> times = Values(run.wireSeconds);
    std::printf("  %s: one line alone %.3f s; %zu at once: slowest %.3f s\n",
                settings.throughSer2net ? "through ser2net" : "direct ptys", alone, times.size(),
                *std::max_element(times.begin(), times.end()));
    std::printf("  wire time against the lone line: median ratio %.4f, worst %.4f (goal >= 0.99: %s)\n", Median(wire),
                wire.front(), Median(wire) >= 0.99 && wire.front() >= 0.99 ? "met" : "MISSED");
    std::printf("  recorded duration_ms against the wire (%zu units, %zu without a row): median ratio %.4f, worst "
                "%.4f (goal >= 0.995: %s)\n",
                recorded.compared, recorded.unrecorded.size(), recorded.median, recorded.worst,
                recorded.median >= 0.995 && recorded.worst >= 0.995 && recorded.unrecorded.empty() ? "met" : "MISSED");
    std::printf("  station's main thread: %.2f s of CPU over %.1f s, %.1f %% of one core (goal < 10 %%: %s); the "
                "whole process %.2f s\n",
                run.mainThreadCpu, run.unitsWall, mainPercent, mainPercent < 10 ? "met" : "MISSED", run.processCpu);
    return 0;
}

struct StoreFigures {
    std::vector<double> cpuPerUnit;   // ms, one per round
    std::vector<double> mainPerUnit;  // ms
    std::vector<double> recordedMedian;
    std::size_t units = 0;
    std::size_t lost = 0;
};

void ServeOn(const Settings& settings, const std::string& folder, const std::string& file, const std::string& store,
             const std::string& prefix, StoreFigures& figures)
{
    bench::StationRunOptions options;
    options.upgradectl = settings.upgradectl;
    options.folder = folder;
    options.file = file;
    options.store = store;
    options.serialPrefix = prefix;
    options.lines = settings.lines;
    options.unitsPerLine = settings.unitsPerLine;
    options.ctrlC = true;
    const auto since = std::chrono::system_clock::now();
    const bench::StationRunResult run = bench::RunStation(options);
    const std::size_t units = run.wireSeconds.size();
    const bench::Ratios recorded = bench::WireOverRecorded(run.wireSeconds, bench::RecordedSeconds(store, since));
    figures.cpuPerUnit.push_back(1000.0 * run.processCpu / static_cast<double>(units));
    figures.mainPerUnit.push_back(1000.0 * run.mainThreadCpu / static_cast<double>(units));
    figures.recordedMedian.push_back(recorded.median);
    figures.units += units;
    figures.lost += recorded.unrecorded.size();
    for (const std::string& serial : recorded.unrecorded)
        std::printf("  lost at Ctrl-C: %s (station exit %d)\n", serial.c_str(), run.exitCode);
}

void PrintStore(const char* name, const StoreFigures& figures)
{
    std::printf("  %-24s %3zu units: %.1f ms CPU a unit (main thread %.1f ms), recorded/wire median %.4f, %zu lost at "
                "Ctrl-C\n",
                name, figures.units, Median(figures.cpuPerUnit), Median(figures.mainPerUnit),
                Median(figures.recordedMedian), figures.lost);
}

int WithHistory(Settings settings, const std::string& folder, const std::string& file)
{
    settings.lines = settings.lines > 0 ? settings.lines : kLines;
    bench::WriteBenchFile(file, 16 * 1024);
    const std::string sha256 = KelmorToolSet::Sha256::FileHex(file);
    const std::string large = settings.storeDir + "/upgradetool-history-" + std::to_string(settings.historyRows) + "-" +
                              sha256.substr(0, 8) + ".sqlite";
    if (bench::StoreRows(large) < settings.historyRows) {
        std::filesystem::remove(large);
        const auto begun = std::chrono::steady_clock::now();
        bench::FillHistoryStore(large, settings.historyRows, sha256);
        std::printf("made %s: %lld rows in %.0f s, %.2f GB\n", large.c_str(),
                    static_cast<long long>(settings.historyRows),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(),
                    static_cast<double>(std::filesystem::file_size(large)) / 1e9);
    }
    std::printf("upgradectl station, %d receivers paced at 115200 baud, %d units each, 16 KiB image, unit ids read, "
                "Ctrl-C once it has heard the last (%s):\n",
                settings.lines, settings.unitsPerLine, bench::MachineLoad().c_str());
    StoreFigures empty, history;
    for (int round = 0; round < settings.rounds; ++round) {
        const std::string fresh = folder + "/empty-" + std::to_string(round) + ".sqlite";
        ServeOn(settings, folder, file, fresh, "E" + std::to_string(round), empty);
        ServeOn(settings, folder, file, large, "H" + std::to_string(getpid()) + "R" + std::to_string(round), history);
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(fresh + suffix);
    }
    PrintStore("empty store:", empty);
    const std::string name = "store of " + std::to_string(settings.historyRows) + " rows:";
    PrintStore(name.c_str(), history);
    const double more = 100.0 * (Median(history.cpuPerUnit) / Median(empty.cpuPerUnit) - 1.0);
    std::printf("  CPU a unit on the large store: %+.1f %% (goal: within 10 %%: %s); lost at Ctrl-C: %zu (goal 0: %s)\n",
                more, more <= 10.0 ? "met" : "MISSED", empty.lost + history.lost,
                empty.lost + history.lost == 0 ? "met" : "MISSED");
    return 0;
}

int Idle(const std::string& upgradectl, const std::string& file)
{
    bench::WriteBenchFile(file, 64 * 1024);
    auto pairs = bench::MakePtyPairs(kLines);
    const pid_t child = SpawnStation(upgradectl, bench::PathsOf(pairs), file);
    std::this_thread::sleep_for(kSettle);
    const double before = bench::ProcessCpuSeconds(child);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kWindow);
    const double used = bench::ProcessCpuSeconds(child) - before;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    const double percent = used / seconds * 100.0;
    std::printf("upgradectl station, %d armed ports, no receivers (%s):\n", kLines, bench::MachineLoad().c_str());
    std::printf("  %.2f %% of one core over %.0f s (%.2f s of CPU); exit %d after Ctrl-C\n", percent, seconds, used,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("  goal: under %.0f %% of a core: %s\n", kGoalPercent, percent < kGoalPercent ? "met" : "MISSED");
    return 0;
}

Settings Parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (!std::strcmp(argv[i], "--lines") && valued)
            settings.lines = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--ser2net"))
            settings.throughSer2net = true;
        else if (!std::strcmp(argv[i], "--history") && valued)
            settings.historyRows = std::max<int64_t>(1, std::atoll(argv[++i]));
        else if (!std::strcmp(argv[i], "--units") && valued)
            settings.unitsPerLine = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && valued)
            settings.rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--store-dir") && valued)
            settings.storeDir = argv[++i];
        else
            settings.upgradectl = argv[i];
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    const Settings settings = Parse(argc, argv);
    char folder[] = "/tmp/upgradetool-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("bench_station: mkdtemp");
        return 1;
    }
    const std::string file = std::string(folder) + "/image.rs232";
    int exitCode = 0;
    try {
        if (settings.historyRows > 0)
            exitCode = WithHistory(settings, folder, file);
        else if (settings.lines > 0)
            exitCode = AtTheWiresPace(settings, folder, file);
        else
            exitCode = Idle(settings.upgradectl, file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_station: %s\n", e.what());
        exitCode = 1;
    }
    std::filesystem::remove_all(folder);
    return exitCode;
}
