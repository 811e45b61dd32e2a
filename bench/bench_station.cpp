// CPU of `upgradectl station` with sixteen armed ports and no receiver on any: what a
// station costs the line PC between units. Run as a child process; its CPU time over a quiet
// window is read from /proc. Goal: under 1 % of a core.
// Usage: bench_station [UPGRADECTL]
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

#include "support/BenchImage.h"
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

}  // namespace

int main(int argc, char** argv)
{
    const std::string upgradectl = argc > 1 ? argv[1] : UPGRADECTL_PATH;
    char folder[] = "/tmp/upgradetool-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("bench_station: mkdtemp");
        return 1;
    }
    const std::string file = std::string(folder) + "/image.rs232";
    int exitCode = 0;
    try {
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_station: %s\n", e.what());
        exitCode = 1;
    }
    std::remove(file.c_str());
    rmdir(folder);
    return exitCode;
}
