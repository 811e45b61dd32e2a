// Peak resident size of `upgradectl send` sending a 16 MiB image on sixteen lines, run as a
// child process; the far end of each pseudo-terminal pair is a simulated receiver in a
// thread of this process. The same send on one line shows what each further line costs.
// Usage: bench_memory [UPGRADECTL]
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "sim/ReceiverSim.h"
#include "support/BenchImage.h"
#include "support/PtyLines.h"
#include "support/SpawnQuiet.h"


using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPayload = 16u << 20;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGoalMiB = 64.0;

struct SendRun {
    int exitStatus = -1;
    double peakMiB = 0;  // the child's ru_maxrss
    double seconds = 0;
    int verified = 0;    // receivers that saw the whole image correct
};

// Runs upgradectl send with the ports, its standard output (an event line per block) thrown away.
pid_t SpawnSend(const std::string& upgradectl, const std::vector<std::string>& ports, const std::string& file)
{
    std::vector<std::string> words{upgradectl, "send", "--no-records", "--timeout", "600"};
    const std::vector<std::string> portWords = bench::PortArguments(ports);
    words.insert(words.end(), portWords.begin(), portWords.end());
    words.push_back(file);
    return bench::SpawnQuiet(words);
}

SendRun RunSend(const std::string& upgradectl, const std::string& file, int lineCount)
{
    auto pairs = bench::MakePtyPairs(lineCount);
    sim::SimOptions options;
    // The child flushes each port as it opens it; an early request is simply asked again.
    options.bootRetry = 500ms;
    options.answerTimeout = 10s;
    std::vector<std::unique_ptr<sim::ReceiverSim>> receivers;
    for (const auto& pair : pairs)
        receivers.push_back(std::make_unique<sim::ReceiverSim>(pair->master(), options));
    std::vector<sim::SimResult> results(receivers.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < receivers.size(); ++i)
        threads.emplace_back([&, i] { results[i] = receivers[i]->RunUpgrade(); });

    SendRun run;
    const auto start = Clock::now();
    const pid_t child = SpawnSend(upgradectl, bench::PathsOf(pairs), file);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakMiB = usage.ru_maxrss * 1024.0 / kMiB;

    for (auto& receiver : receivers)
        receiver->Stop();
    for (std::thread& thread : threads)
        thread.join();
    for (const sim::SimResult& result : results)
        run.verified += result.Correct() ? 1 : 0;
    return run;
}

void Print(const char* what, int lineCount, const SendRun& run)
{
    std::printf("  %s: peak resident %.1f MiB; exit %d, %d of %d receivers verified, %.1f s\n", what, run.peakMiB,
                run.exitStatus, run.verified, lineCount, run.seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string upgradectl = argc > 1 ? argv[1] : UPGRADECTL_PATH;
    char folder[] = "/tmp/upgradetool-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("bench_memory: mkdtemp");
        return 1;
    }
    const std::string file = std::string(folder) + "/image.rs232";
    int exitCode = 0;
    try {
        bench::WriteBenchFile(file, kPayload);
        std::printf("memory of upgradectl send, %zu MiB image (%s):\n", kPayload >> 20, upgradectl.c_str());
        const SendRun one = RunSend(upgradectl, file, 1);
        Print("one line     ", 1, one);
        const SendRun sixteen = RunSend(upgradectl, file, 16);
        Print("sixteen lines", 16, sixteen);
        std::printf("  fifteen more lines cost %.1f MiB\n", sixteen.peakMiB - one.peakMiB);
        std::printf("  goal: under %.0f MiB on sixteen lines: %s\n", kGoalMiB,
                    sixteen.exitStatus == 0 && sixteen.peakMiB < kGoalMiB ? "met" : "MISSED");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_memory: %s\n", e.what());
        exitCode = 1;
    }
    std::remove(file.c_str());
    rmdir(folder);
    return exitCode;
}
