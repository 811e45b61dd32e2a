// Sixteen lines at once, each on its own pseudo-terminal pair:
//  - busy: sixteen simulated receivers (threads of this process, unpaced) take the same
//    entry at once; aggregate MiB/s and the CPU it costs, split into receivers, line
//    threads and the rest;
//  - quiet: sixteen connected lines with nothing offered and silent receivers; the CPU the
//    process uses over 10 s.
// Usage: bench_lines [busy|quiet] [--payload BYTES] [--seconds N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/ReceiverSim.h"
#include "support/BenchEvents.h"
#include "support/BenchImage.h"
#include "support/CpuTime.h"
#include "support/MachineLoad.h"
#include "support/PtyLines.h"
#include "engine/EventCode.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;
using bench::Clock;

namespace {

// Two measurements, each a function that builds its own set of lines, reads process CPU and wall
// time before and after, and prints the differences. Busy offers one list on all lines, runs a
// receiver thread for each and joins them before it reads their results. Quiet connects the lines
// and then only sleeps, so the figures show what the lines themselves use. With no word given main
// runs Busy first, and its lines are destroyed before Quiet makes new ones.
constexpr int kLines = 16;
constexpr uint32_t kBlockSize = 1024;
constexpr double kMiB = 1024.0 * 1024.0;

// An empty `only` means both measurements run.
struct Settings {
    std::string only;
    std::size_t payload = 4u << 20;
    int quietSeconds = 10;
};

// What one receiver thread leaves behind. Each thread writes only its own element and Busy reads
// them after the joins, so no lock is needed.
struct Loader {
    sim::SimResult result;
    std::chrono::nanoseconds cpu{0};
};

void Busy(const Settings& settings)
{
    bench::PtyLines lines(kLines);
    UpgradeList list;
    list.Entries.push_back(bench::MakeBenchEntry(settings.payload));
    // Done before the CPU and clock readings below, so that this call is not counted in the
    // figures.
    lines.StartListEverywhere(list);

    sim::SimOptions options;
    options.blockSize = kBlockSize;
    options.answerTimeout = 10s;
    options.bootRetry = 5s;
    options.bootAttempts = 3;
    // Sized once, before the threads start: they write into the elements by reference, and growing
    // the vector would move them.
    std::vector<Loader> loaders(kLines);
    std::vector<std::thread> threads;

    const bench::ProcessCpu cpuBefore = bench::ThisProcessCpu();
    const auto start = Clock::now();
    // The index is captured by value because the loop changes it. Everything else is captured by
    // reference and outlives the threads, which are joined below.
    for (int line = 0; line < kLines; ++line)
        threads.emplace_back([&, line] {
            // Read inside the thread, at both ends, because a thread's CPU time is its own and
            // main could not take it this way.
            const auto cpuStart = bench::ThisThreadCpu();
            sim::ReceiverSim receiver(lines.ReceiverFd(line), options);
            loaders[static_cast<std::size_t>(line)].result = receiver.RunUpgrade();
            loaders[static_cast<std::size_t>(line)].cpu = bench::ThisThreadCpu() - cpuStart;
        });
    for (std::thread& thread : threads)
        thread.join();
    int correct = 0;
    int upgradeOk = 0;
    // These waits are inside the measured time: the transfer counts as done when the PC side has
    // raised its event too. A line that never raises it can add up to 10 s to the wall time.
    for (int line = 0; line < kLines; ++line) {
        correct += loaders[static_cast<std::size_t>(line)].result.Correct() ? 1 : 0;
        upgradeOk += bench::WaitForEvent(line, EventUpgradeOk, 1, std::chrono::milliseconds(10000)) ? 1 : 0;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const bench::ProcessCpu cpu = bench::ThisProcessCpu() - cpuBefore;

    std::chrono::nanoseconds receiverCpu{0};
    std::chrono::nanoseconds lineCpu{0};
    for (int line = 0; line < kLines; ++line) {
        receiverCpu += loaders[static_cast<std::size_t>(line)].cpu;
        lineCpu += bench::LineThreadCpu(line);
    }
    const double total = bench::Seconds(cpu.Total());
    std::printf("sixteen busy lines, %zu KiB image each, %u-byte blocks, unpaced receivers in threads (%s):\n",
                settings.payload / 1024, kBlockSize, bench::MachineLoad().c_str());
    std::printf("  %d of %d receivers verified the image, PC saw Upgrade OK on %d\n", correct, kLines, upgradeOk);
    // With the default payload, 16 x 4 MiB is 64 MiB, so 2 s of wall time gives 32 MiB/s.
    std::printf("  aggregate %.2f MiB/s (%.1f MiB in %.3f s)\n", kLines * settings.payload / kMiB / wall,
                kLines * settings.payload / kMiB, wall);
    std::printf("  CPU of the process %.3f s = %.0f %% of one core (user %.3f s, system %.3f s;"
                " %ld voluntary, %ld involuntary switches)\n",
                total, 100.0 * total / wall, bench::Seconds(cpu.user), bench::Seconds(cpu.system),
                cpu.voluntarySwitches, cpu.involuntarySwitches);
    // The rest is the process total less the two sums. For the cost of a block, 16 x 4194304 /
    // 1024 is 65536 blocks, so 0.65536 s of line thread CPU prints as 10.0 us.
    std::printf("    receivers (16 threads) %.3f s; line threads (16) %.3f s = %.0f %% of one core,"
                " %.1f us per KiB block; the rest %.3f s\n",
                bench::Seconds(receiverCpu), bench::Seconds(lineCpu), 100.0 * bench::Seconds(lineCpu) / wall,
                1e6 * bench::Seconds(lineCpu) / (kLines * double(settings.payload) / kBlockSize),
                total - bench::Seconds(receiverCpu) - bench::Seconds(lineCpu));
}

void Quiet(const Settings& settings)
{
    bench::PtyLines lines(kLines);
    lines.ConnectEverywhere();
    // The lines' first turns are not what a quiet line costs.
    std::this_thread::sleep_for(1s);

    // Events raised while connecting and settling are already counted, so only the difference
    // between two sums belongs to the quiet time.
    uint32_t idleBefore = 0;
    for (int line = 0; line < kLines; ++line)
        idleBefore += bench::EventCount(line, EventIdle);
    const bench::ProcessCpu cpuBefore = bench::ThisProcessCpu();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(settings.quietSeconds));
    // Measured rather than taken from the setting, since a sleep may last longer than asked.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const bench::ProcessCpu cpu = bench::ThisProcessCpu() - cpuBefore;
    uint32_t idleAfter = 0;
    for (int line = 0; line < kLines; ++line)
        idleAfter += bench::EventCount(line, EventIdle);

    // 0.05 s of CPU over 10 s is 0.5 %, which meets the goal; exactly 1 % misses it.
    const double percent = 100.0 * bench::Seconds(cpu.Total()) / wall;
    std::printf("sixteen quiet lines (connected, nothing offered, receivers silent), %.1f s (%s):\n", wall,
                bench::MachineLoad().c_str());
    std::printf("  CPU %.4f s = %.3f %% of one core (user %.4f s, system %.4f s); %.0f wake-ups/s;"
                " %u EventIdle raised\n",
                bench::Seconds(cpu.Total()), percent, bench::Seconds(cpu.user), bench::Seconds(cpu.system),
                double(cpu.voluntarySwitches) / wall, idleAfter - idleBefore);
    std::printf("  goal: under 1 %% of one core together: %s\n", percent < 1.0 ? "met" : "MISSED");
}

}  // namespace

// Returns 2 for bad usage, 1 for an exception and 0 otherwise; a missed goal is only printed and
// does not change the exit code.
int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, matches no branch and ends in the usage
        // message.
        if (std::strcmp(argv[i], "--payload") == 0 && i + 1 < argc)
            settings.payload = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            settings.quietSeconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "busy") == 0 || std::strcmp(argv[i], "quiet") == 0)
            settings.only = argv[i];
        else {
            std::fprintf(stderr, "usage: bench_lines [busy|quiet] [--payload BYTES] [--seconds N]\n");
            return 2;
        }
    }
    try {
        if (settings.only.empty() || settings.only == "busy")
            Busy(settings);
        if (settings.only.empty() || settings.only == "quiet")
            Quiet(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_lines: %s\n", e.what());
        return 1;
    }
    return 0;
}
