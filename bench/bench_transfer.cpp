// One line, one whole upgrade to the simulated receiver over a pseudo-terminal:
//  - paced: a 256 KiB image with the receiver pacing its wire at 115200 baud, against the
//    protocol's own wire time (every request and answer byte takes 10 bit times, and the
//    receiver waits for each answer before it asks again);
//  - unpaced: a 4 MiB image as fast as the pty goes, in MiB/s, beside the same bytes sent
//    by ZMODEM (Debian's lrzsz: sz on one end of a pty pair, rz on the other) when it is
//    installed, timed until the file is whole at the far end.
// Usage: bench_transfer [paced|unpaced]   (default: both)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "sim/BlockPlan.h"
#include "sim/ReceiverSim.h"
#include "support/BenchEvents.h"
#include "support/BenchImage.h"
#include "support/CpuTime.h"
#include "support/MachineLoad.h"
#include "support/PtyLines.h"
#include "support/PtyPair.h"
#include "engine/EventCode.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;
using bench::Clock;

namespace {

constexpr unsigned kPaceBaud = 115200;
constexpr uint32_t kBlockSize = 1024;
constexpr std::size_t kFrameBytes = 8;  // start, length, type, CRC, end
constexpr std::size_t kDataRequestBytes = kFrameBytes + 6;
constexpr std::size_t kHeaderFrameBytes = kFrameBytes + 78;
constexpr std::size_t kBlockCrcBytes = 4;
constexpr double kMiB = 1024.0 * 1024.0;

struct TransferRun {
    sim::SimResult result;
    double seconds = 0;           // the receiver's whole power cycle
    double blockPhaseSeconds = 0; // from the first block sent to the last
    bool upgradeOk = false;       // the PC saw "Upgrade OK!"
    bench::ProcessCpu cpu;        // the whole process over the run
    double receiverCpuSeconds = 0;
    double lineCpuSeconds = 0;
    std::vector<Clock::time_point> blockTimes;  // when each block went out, in order
};

double Percentile(const std::vector<double>& sorted, double fraction)
{
    const std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

double WireSeconds(double bytes, unsigned baud)
{
    return bytes * 10.0 / baud;
}

TransferRun RunTransfer(std::size_t payloadSize, unsigned paceBaud)
{
    bench::PtyLines lines(1);
    UpgradeList list;
    list.Entries.push_back(bench::MakeBenchEntry(payloadSize));
    lines.StartListEverywhere(list);
    bench::KeepBlockTimes(0, payloadSize / kBlockSize + 1);

    sim::SimOptions options;
    options.blockSize = kBlockSize;
    options.paceBaud = paceBaud;
    options.answerTimeout = 5s;
    options.bootRetry = 2s;
    options.bootAttempts = 3;
    sim::ReceiverSim receiver(lines.ReceiverFd(0), options);

    TransferRun run;
    const bench::ProcessCpu cpuBefore = bench::ThisProcessCpu();
    std::thread loader([&] {
        const auto cpuStart = bench::ThisThreadCpu();
        const auto start = Clock::now();
        run.result = receiver.RunUpgrade();
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.receiverCpuSeconds = bench::Seconds(bench::ThisThreadCpu() - cpuStart);
    });
    loader.join();
    run.upgradeOk = bench::WaitForEvent(0, EventUpgradeOk, 1, std::chrono::milliseconds(10000));
    run.cpu = bench::ThisProcessCpu() - cpuBefore;
    run.lineCpuSeconds = bench::Seconds(bench::LineThreadCpu(0));
    run.blockPhaseSeconds = std::chrono::duration<double>(bench::LastBlockAt(0) - bench::FirstBlockAt(0)).count();
    run.blockTimes = bench::BlockTimes(0);
    return run;
}

bool PrintOutcome(const TransferRun& run)
{
    const bool good = run.result.Correct() && run.upgradeOk && run.result.badAnswers == 0;
    std::printf("  receiver: %s, %u blocks, %u requests, %u bad answers; PC saw Upgrade OK: %s\n",
                run.result.Correct() ? "verified" : ("NOT verified: " + run.result.failure).c_str(),
                run.result.blockCount, run.result.blocksRequested, run.result.badAnswers,
                run.upgradeOk ? "yes" : "no");
    return good;
}

void Paced()
{
    const std::size_t payload = 256 * 1024;
    const TransferRun run = RunTransfer(payload, kPaceBaud);
    std::printf("paced wire, %zu KiB image, %u-byte blocks, receiver paced at %u baud (%s):\n", payload / 1024,
                kBlockSize, kPaceBaud, bench::MachineLoad().c_str());
    if (!PrintOutcome(run))
        return;

    // Everything the protocol puts on the wire: download requests and header answers, every
    // block request and its answer.
    const std::vector<sim::Block> plan =
        sim::PlanBlocks(run.result.payloadLength, kBlockSize, sim::BlockOrder::Sequential, 1);
    double protocolBytes = double(run.result.downloadRequests) * kFrameBytes + kHeaderFrameBytes;
    for (const sim::Block& block : plan)
        protocolBytes += kDataRequestBytes + block.length + kBlockCrcBytes;
    const double wholeWire = WireSeconds(protocolBytes, kPaceBaud);
    // From the first block's answer to the last: the answers of all blocks but the last, and
    // the requests of all blocks but the first. Nothing else crosses the wire meanwhile.
    double phaseBytes = 0;
    for (std::size_t i = 0; i + 1 < plan.size(); ++i)
        phaseBytes += plan[i].length + kBlockCrcBytes + kDataRequestBytes;
    const double phaseWire = WireSeconds(phaseBytes, kPaceBaud);
    const double phaseAdded = run.blockPhaseSeconds - phaseWire;
    const double exchanges = double(plan.size() - 1);

    std::printf("  block phase (first block sent to last): %.3f s against %.3f s of wire time:"
                " %.3f s added, %.2f %% (%.0f us per request)\n",
                run.blockPhaseSeconds, phaseWire, phaseAdded, 100.0 * phaseAdded / phaseWire,
                1e6 * phaseAdded / exchanges);
    std::printf("  whole upgrade (power-on to reboot text): %.3f s against %.3f s of protocol wire time: +%.2f %%"
                 " (this also holds the receiver's own texts and progress frames, about 260 bytes or 23 ms)\n",
                run.seconds, wholeWire, 100.0 * (run.seconds - wholeWire) / wholeWire);
    // Each exchange on its own: a steady excess is the PC's (or the receiver's) pace, rare
    // large ones are the machine's other load.
    std::vector<double> excess;
    for (std::size_t i = 0; i + 1 < run.blockTimes.size() && i + 1 < plan.size(); ++i)
        excess.push_back(1e6 * (std::chrono::duration<double>(run.blockTimes[i + 1] - run.blockTimes[i]).count() -
                                WireSeconds(plan[i].length + kBlockCrcBytes + kDataRequestBytes, kPaceBaud)));
    std::sort(excess.begin(), excess.end());
    if (!excess.empty()) {
        // The slowest 1 % left out: what a run without the machine's rare stalls would add.
        const std::size_t kept = excess.size() - excess.size() / 100;
        double keptSum = 0;
        for (std::size_t i = 0; i < kept; ++i)
            keptSum += excess[i];
        std::printf("  added per exchange beyond its wire time: median %.0f us, p90 %.0f us, p99 %.0f us, max %.0f us;"
                    " at the median a run adds %.2f %%, at the mean of the fastest 99 %% %.2f %%\n",
                    Percentile(excess, 0.5), Percentile(excess, 0.9), Percentile(excess, 0.99), excess.back(),
                    100.0 * Percentile(excess, 0.5) * 1e-6 * exchanges / phaseWire,
                    100.0 * keptSum / double(kept) * 1e-6 * exchanges / phaseWire);
    }
    std::printf("  goal: the PC adds under 1 %% (block phase, the receiver's own delays included): %s\n",
                phaseAdded / phaseWire < 0.01 ? "met" : "MISSED");
}

// Starts `program` with its standard input and output on `fd`, in `folder`.
pid_t SpawnOnLine(const char* program, const std::vector<const char*>& words, int fd, const std::string& folder)
{
    const pid_t child = fork();
    if (child == 0) {
        dup2(fd, 0);
        dup2(fd, 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const char* word : words)
            argv.push_back(const_cast<char*>(word));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    return child;
}

// Whether `path` holds exactly `expected`'s bytes.
bool SameFile(const std::string& path, const std::string& expected)
{
    std::error_code error;
    if (std::filesystem::file_size(path, error) != std::filesystem::file_size(expected, error) || error)
        return false;
    std::ifstream got(path, std::ios::binary), want(expected, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(got), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(want), std::istreambuf_iterator<char>());
}

// Seconds ZMODEM takes for `payload` bytes over a pty pair, from the start until the file is
// whole at the far end (rz often waits about half a minute after that before it exits: its
// exit says nothing of the transfer); empty when lrzsz is missing or the file did not arrive
// whole within two minutes.
std::optional<double> ZmodemSeconds(std::size_t payload)
{
    if (access("/usr/bin/sz", X_OK) != 0 || access("/usr/bin/rz", X_OK) != 0)
        return std::nullopt;
    char pattern[] = "/tmp/upgradetool-zmodem-XXXXXX";
    if (!mkdtemp(pattern))
        return std::nullopt;
    const std::string folder = pattern;
    std::filesystem::create_directory(folder + "/in");
    const std::string sent = folder + "/image.bin";
    const std::string arrived = folder + "/in/image.bin";
    bench::WriteBenchFile(sent, payload);
    std::optional<double> seconds;
    {
        testsupport::PtyPair pair;
        const int far = open(pair.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        const auto begun = Clock::now();
        const pid_t receiver = SpawnOnLine("/usr/bin/rz", {"-b", "-y", "-q"}, far, folder + "/in");
        const pid_t sender = SpawnOnLine("/usr/bin/sz", {"-b", "-q", sent.c_str()}, pair.master(), folder);
        close(far);
        // Looked at every millisecond; compared byte for byte once it has the size.
        const std::uintmax_t size = std::filesystem::file_size(sent);
        std::error_code error;
        while (Clock::now() - begun < 120s) {
            if (std::filesystem::file_size(arrived, error) == size && !error && SameFile(arrived, sent)) {
                seconds = std::chrono::duration<double>(Clock::now() - begun).count();
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        for (const pid_t child : {sender, receiver}) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    std::filesystem::remove_all(folder);
    return seconds;
}

void Unpaced()
{
    const std::size_t payload = 4 * 1024 * 1024;
    const TransferRun run = RunTransfer(payload, 0);
    std::printf("unpaced, %zu MiB image, %u-byte blocks over a pty (%s):\n", payload >> 20, kBlockSize,
                bench::MachineLoad().c_str());
    if (!PrintOutcome(run))
        return;
    const double wall = run.seconds;
    std::printf("  %.2f MiB/s over the whole upgrade (%.3f s); %.2f MiB/s in the block phase\n", payload / kMiB / wall,
                wall, payload / kMiB / run.blockPhaseSeconds);
    std::printf("  CPU: process %.3f s (%.0f %% of one core: user %.3f s, system %.3f s);"
                " receiver thread %.3f s, line thread %.3f s\n",
                bench::Seconds(run.cpu.Total()), 100.0 * bench::Seconds(run.cpu.Total()) / wall,
                bench::Seconds(run.cpu.user), bench::Seconds(run.cpu.system), run.receiverCpuSeconds,
                run.lineCpuSeconds);
    if (const std::optional<double> zmodem = ZmodemSeconds(payload))
        std::printf("  ZMODEM (lrzsz's sz to rz) over a pty pair, the same size, until the file is whole: %.2f MiB/s "
                    "(%.3f s)\n",
                    payload / kMiB / *zmodem, *zmodem);
    else
        std::printf("  ZMODEM: not measured (lrzsz is not installed, or its transfer did not end whole)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const char* only = argc > 1 ? argv[1] : "";
    try {
        if (!*only || std::strcmp(only, "paced") == 0)
            Paced();
        if (!*only || std::strcmp(only, "unpaced") == 0)
            Unpaced();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_transfer: %s\n", e.what());
        return 1;
    }
    return 0;
}
