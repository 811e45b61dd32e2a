// `upgradectl station` as a child process, in one of two figures:
//  - idle (the default): sixteen armed ports and no receiver on any, what a station costs the
//    line PC between units; its CPU time over a quiet window is read from /proc. Goal: under
//    1 % of a core.
//  - --lines N: N receivers paced at 115200 baud, one unit each, all at once, against one
//    line alone in the same run (the median of three); each unit's time is set against the
//    lone line's (its ratio: the lone line's time / the unit's). With --ser2net every line goes through a
//    ser2net on loopback (rfc2217://), the lone line too. Goal: the median and the worst
//    ratio at least 0.99.
// Usage: bench_station [--lines N [--ser2net]] [UPGRADECTL]
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "net/Ser2net.h"
#include "sim/ReceiverSim.h"
#include "support/BenchImage.h"
#include "support/ChildProcess.h"
#include "support/MachineLoad.h"
#include "support/PtyLines.h"
#include "support/SpawnQuiet.h"

using namespace std::chrono_literals;

namespace {

constexpr int kLines = 16;
constexpr auto kSettle = 8s;    // every port opened and armed, the first idle reports passed
constexpr auto kWindow = 20s;
constexpr double kGoalPercent = 1.0;

pid_t SpawnStation(const std::string& upgradectl, const std::vector<std::string>& ports, const std::string& file)
{
    std::vector<std::string> words{upgradectl, "station", "--no-records"};
    const std::vector<std::string> portWords = bench::PortArguments(ports);
    words.insert(words.end(), portWords.begin(), portWords.end());
    words.push_back(file);
    return bench::SpawnQuiet(words);
}

// User + system CPU seconds of a process, from /proc/PID/stat.
double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        throw std::runtime_error("cannot read the station's CPU time");
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One unit on each of `lines` lines at once; each unit's time from power-on to the
// receiver's result text, in seconds.
std::vector<double> UnitTimes(const std::string& upgradectl, const std::string& folder, const std::string& file,
                              int lines, bool throughSer2net)
{
    auto pairs = bench::MakePtyPairs(lines);
    std::vector<std::string> ports = bench::PathsOf(pairs);
    std::unique_ptr<nettest::Ser2net> server;
    if (throughSer2net) {
        std::vector<nettest::Ser2netLine> bridged;
        for (const std::string& port : ports)
            bridged.push_back({port, nettest::Accepter::Rfc2217});
        server = std::make_unique<nettest::Ser2net>(bridged);
        for (int i = 0; i < lines; ++i)
            ports[static_cast<std::size_t>(i)] = server->PortName(static_cast<std::size_t>(i));
    }
    std::vector<std::string> words{upgradectl, "station", "--no-records", "--json", "--units", std::to_string(lines)};
    const std::vector<std::string> portWords = bench::PortArguments(ports);
    words.insert(words.end(), portWords.begin(), portWords.end());
    words.push_back(file);
    testsupport::ChildProcess station(words, {}, folder + "/station.json");
    // Every port armed: each line has said EventReady.
    const auto armedBy = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const std::string said = station.Output();
        std::size_t ready = 0;
        for (std::size_t at = 0; (at = said.find("\"EventReady\"", at)) != std::string::npos; ++at)
            ++ready;
        if (ready >= static_cast<std::size_t>(lines))
            break;
        if (std::chrono::steady_clock::now() > armedBy)
            throw std::runtime_error("the station did not arm every port within a minute");
        std::this_thread::sleep_for(100ms);
    }
    std::vector<double> seconds(static_cast<std::size_t>(lines));
    std::vector<std::string> failures(static_cast<std::size_t>(lines));
    std::vector<std::thread> receivers;
    for (int i = 0; i < lines; ++i)
        receivers.emplace_back([&, i] {
            sim::SimOptions options;
            options.paceBaud = 115200;
            sim::ReceiverSim receiver(pairs[static_cast<std::size_t>(i)]->master(), options);
            const auto begun = std::chrono::steady_clock::now();
            const sim::SimResult result = receiver.RunUpgrade();
            seconds[static_cast<std::size_t>(i)] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            if (!result.Correct() || !result.reportedOk)
                failures[static_cast<std::size_t>(i)] = result.failure.empty() ? "not verified" : result.failure;
        });
    for (std::thread& receiver : receivers)
        receiver.join();
    for (int i = 0; i < lines; ++i)
        if (!failures[static_cast<std::size_t>(i)].empty())
            throw std::runtime_error("line " + std::to_string(i) + ": " + failures[static_cast<std::size_t>(i)]);
    if (station.Wait(60) != 0)
        throw std::runtime_error("the station did not end by itself after its units");
    return seconds;
}

void PrintRatios(const char* path, double alone, std::vector<double> times)
{
    std::vector<double> ratios;
    for (double t : times)
        ratios.push_back(alone / t);
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    const double worst = ratios.front();
    std::printf("  %s: one line alone %.3f s; %zu at once: slowest %.3f s, median ratio %.4f, worst %.4f (goal >= "
                "0.99: %s)\n",
                path, alone, times.size(), *std::max_element(times.begin(), times.end()), median, worst,
                median >= 0.99 && worst >= 0.99 ? "met" : "MISSED");
}

int AtTheWiresPace(const std::string& upgradectl, const std::string& folder, const std::string& file, int lines,
                   bool throughSer2net)
{
    constexpr std::size_t kPayload = 128 * 1024;
    bench::WriteBenchFile(file, kPayload);
    std::printf("upgradectl station, %d receivers paced at 115200 baud, one unit each, %zu KiB image (%s):\n", lines,
                kPayload / 1024, bench::MachineLoad().c_str());
    const char* path = throughSer2net ? "through ser2net" : "direct ptys";
    // The lone line's time is the median of three, so that one slow run does not set the bar.
    std::vector<double> lone;
    for (int run = 0; run < 3; ++run)
        lone.push_back(UnitTimes(upgradectl, folder, file, 1, throughSer2net).front());
    std::sort(lone.begin(), lone.end());
    const double alone = lone[1];
    PrintRatios(path, alone, UnitTimes(upgradectl, folder, file, lines, throughSer2net));
    return 0;
}

int Idle(const std::string& upgradectl, const std::string& file)
{
    bench::WriteBenchFile(file, 64 * 1024);
    auto pairs = bench::MakePtyPairs(kLines);
    const pid_t child = SpawnStation(upgradectl, bench::PathsOf(pairs), file);
    std::this_thread::sleep_for(kSettle);
    const double before = CpuSeconds(child);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kWindow);
    const double used = CpuSeconds(child) - before;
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

}  // namespace

int main(int argc, char** argv)
{
    std::string upgradectl = UPGRADECTL_PATH;
    int lines = 0;
    bool throughSer2net = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--lines") && i + 1 < argc)
            lines = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--ser2net"))
            throughSer2net = true;
        else
            upgradectl = argv[i];
    }
    char folder[] = "/tmp/upgradetool-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("bench_station: mkdtemp");
        return 1;
    }
    const std::string file = std::string(folder) + "/image.rs232";
    int exitCode = 0;
    try {
        exitCode = lines > 0 ? AtTheWiresPace(upgradectl, folder, file, lines, throughSer2net) : Idle(upgradectl, file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_station: %s\n", e.what());
        exitCode = 1;
    }
    std::remove(file.c_str());
    std::remove((std::string(folder) + "/station.json").c_str());
    rmdir(folder);
    return exitCode;
}
