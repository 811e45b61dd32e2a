// One line, one whole upgrade to the simulated receiver, over a direct pseudo-terminal and
// over ser2net on loopback (rfc2217://) bridging to one, in the same run:
//  - paced: a 256 KiB image with the receiver pacing its wire at 115200 baud; the figure is
//    wire efficiency in the block phase (wire time / time taken). Goal: the network port
//    costs at most 1 point against the direct pty.
//  - unpaced: a 4 MiB image as fast as each path goes, in MiB/s.
//  - flood: a hostile device server floods one network port for 5 s, with data and with
//    Telnet requests it never reads the answers to; the port is read as a line reads it.
//    Figures: bytes a second the port took, and the reading thread's share of a core,
//    beside a reader that takes all the server sends (what a port without a bound costs).
//    Goal: at most 4 x what 115200 baud carries (46080 bytes a second) after a first 16 KiB,
//    and 2 % of a core.
// Usage: bench_network [paced|unpaced|flood]   (default: all)
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/NetworkPort.h"
#include "engine/NetworkPortAllowance.h"
#include "engine/PCCOMLineManager.h"
#include "engine/UpgradeLine.h"
#include "upgradefile/UpgradeList.h"
#include "net/FloodServer.h"
#include "net/Ser2net.h"
#include "sim/BlockPlan.h"
#include "sim/ReceiverSim.h"
#include "support/BenchEvents.h"
#include "support/BenchImage.h"
#include "support/CpuTime.h"
#include "support/MachineLoad.h"
#include "support/PtyPair.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;
using bench::Clock;

namespace {

constexpr unsigned kPaceBaud = 115200;
constexpr uint32_t kBlockSize = 1024;
constexpr std::size_t kFrameBytes = 8;  // start, length, type, CRC, end
constexpr std::size_t kDataRequestBytes = kFrameBytes + 6;
constexpr std::size_t kBlockCrcBytes = 4;
constexpr double kMiB = 1024.0 * 1024.0;

struct Run {
    sim::SimResult result;
    bool upgradeOk = false;
    double seconds = 0;
    double blockPhaseSeconds = 0;
};

// The whole upgrade on one line named `port`, whose receiver is on `receiverFd`.
Run Transfer(const std::string& port, int receiverFd, std::size_t payloadSize, unsigned paceBaud)
{
    bench::ResetEvents();
    if (!InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{port})))
        throw std::runtime_error("a line of an earlier run still has a thread");
    UpgradeLine& line = *GetLineManager().Line(0);
    UpgradeList list;
    list.Entries.push_back(bench::MakeBenchEntry(payloadSize));
    if (!line.StartList(&bench::RecordEvent, list) || !bench::WaitForEvent(0, EventReady, 1, 20000ms))
        throw std::runtime_error("the line on " + port + " did not take the list");

    sim::SimOptions options;
    options.blockSize = kBlockSize;
    options.paceBaud = paceBaud;
    options.answerTimeout = 5s;
    options.bootRetry = 2s;
    options.bootAttempts = 3;
    Run run;
    const auto start = Clock::now();
    run.result = sim::ReceiverSim(receiverFd, options).RunUpgrade();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.upgradeOk = bench::WaitForEvent(0, EventUpgradeOk, 1, 10000ms);
    run.blockPhaseSeconds = std::chrono::duration<double>(bench::LastBlockAt(0) - bench::FirstBlockAt(0)).count();
    line.Disconnect();
    WaitUntilAllLinesIdle();
    return run;
}

bool Good(const char* path, const Run& run)
{
    const bool good = run.result.Correct() && run.upgradeOk && run.result.badAnswers == 0;
    if (!good)
        std::printf("  %s: FAILED (%s; PC saw Upgrade OK: %s)\n", path,
                    run.result.failure.empty() ? "no result" : run.result.failure.c_str(), run.upgradeOk ? "yes" : "no");
    return good;
}

// Wire time of the block phase (first block sent to last): the answers of all blocks but
// the last and the requests of all but the first.
double BlockPhaseWireSeconds(const sim::SimResult& result)
{
    const std::vector<sim::Block> plan =
        sim::PlanBlocks(result.payloadLength, kBlockSize, sim::BlockOrder::Sequential, 1);
    double bytes = 0;
    for (std::size_t i = 0; i + 1 < plan.size(); ++i)
        bytes += plan[i].length + kBlockCrcBytes + kDataRequestBytes;
    return bytes * 10.0 / kPaceBaud;
}

struct Paths {
    testsupport::PtyPair direct;
    testsupport::PtyPair bridged;
    nettest::Ser2net server{{{bridged.path(), nettest::Accepter::Rfc2217}}};
};

void Paced(Paths& paths)
{
    const std::size_t payload = 256 * 1024;
    std::printf("paced wire, %zu KiB image, %u-byte blocks, receiver paced at %u baud (%s):\n", payload / 1024,
                kBlockSize, kPaceBaud, bench::MachineLoad().c_str());
    const Run direct = Transfer(paths.direct.path(), paths.direct.master(), payload, kPaceBaud);
    const Run network = Transfer(paths.server.PortName(0), paths.bridged.master(), payload, kPaceBaud);
    if (!Good("direct pty", direct) || !Good("ser2net", network))
        return;
    const double wire = BlockPhaseWireSeconds(direct.result);
    const double directEfficiency = 100.0 * wire / direct.blockPhaseSeconds;
    const double networkEfficiency = 100.0 * wire / network.blockPhaseSeconds;
    std::printf("  block phase: %.3f s of wire time; direct pty %.3f s (%.2f %% wire efficiency),"
                " ser2net %.3f s (%.2f %%)\n",
                wire, direct.blockPhaseSeconds, directEfficiency, network.blockPhaseSeconds, networkEfficiency);
    std::printf("  whole upgrade: direct pty %.3f s, ser2net %.3f s\n", direct.seconds, network.seconds);
    const double cost = directEfficiency - networkEfficiency;
    std::printf("  goal: the network port costs at most 1 point of wire efficiency: %.2f points, %s\n", cost,
                cost <= 1.0 ? "met" : "MISSED");
}

void Unpaced(Paths& paths)
{
    const std::size_t payload = 4 * 1024 * 1024;
    std::printf("unpaced, %zu MiB image, %u-byte blocks (%s):\n", payload >> 20, kBlockSize, bench::MachineLoad().c_str());
    const Run direct = Transfer(paths.direct.path(), paths.direct.master(), payload, 0);
    const Run network = Transfer(paths.server.PortName(0), paths.bridged.master(), payload, 0);
    if (!Good("direct pty", direct) || !Good("ser2net", network))
        return;
    std::printf("  direct pty: %.2f MiB/s over the whole upgrade (%.3f s), %.2f MiB/s in the block phase\n",
                payload / kMiB / direct.seconds, direct.seconds, payload / kMiB / direct.blockPhaseSeconds);
    std::printf("  ser2net:    %.2f MiB/s over the whole upgrade (%.3f s), %.2f MiB/s in the block phase\n",
                payload / kMiB / network.seconds, network.seconds, payload / kMiB / network.blockPhaseSeconds);
}

constexpr auto kFloodFor = 5s;
constexpr double kFloodGoalBytesPerSecond = 4 * 11520.0;
constexpr double kFloodGoalCoreShare = 0.02;

struct FloodFigures {
    double bytesPerSecond = 0;
    double coreShare = 0;
    double seconds = 0;
};

// The port read as a line reads it, 4 KiB at a time, for kFloodFor.
FloodFigures ReadThroughPort(const nettest::FloodServer& server)
{
    NetworkPort port(115200, server.PortName());
    if (!port.Open())
        throw std::runtime_error("the flooding server's port did not open: " + port.OpenStatus().detail);
    const auto cpu = bench::ThisThreadCpu();
    const auto begin = Clock::now();
    std::size_t taken = 0;
    char buffer[4096];
    while (Clock::now() - begin < kFloodFor)
        taken += port.Read(buffer, sizeof buffer);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return {taken / seconds, bench::Seconds(bench::ThisThreadCpu() - cpu) / seconds, seconds};
}

// Everything the server sends, as fast as it comes: a plain socket and recv.
FloodFigures ReadEverything(const nettest::FloodServer& server)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.Port());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the flooding server");
    const auto cpu = bench::ThisThreadCpu();
    const auto begin = Clock::now();
    std::size_t taken = 0;
    char buffer[16384];
    while (Clock::now() - begin < kFloodFor) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        taken += static_cast<std::size_t>(got);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    close(fd);
    return {taken / seconds, bench::Seconds(bench::ThisThreadCpu() - cpu) / seconds, seconds};
}

void PrintFlood(const char* what, const FloodFigures& figures, bool goal)
{
    std::printf("  %-44s %12.0f bytes/s  %5.1f %% of a core", what, figures.bytesPerSecond, 100 * figures.coreShare);
    const double allowed = kFloodGoalBytesPerSecond + NetworkPortAllowance::kBurst / figures.seconds;
    if (goal)
        std::printf("  goal %s",
                    figures.bytesPerSecond <= allowed && figures.coreShare <= kFloodGoalCoreShare ? "met" : "MISSED");
    std::printf("\n");
}

void Flood()
{
    std::printf("flood, %lld s each (%s):\n", static_cast<long long>(kFloodFor.count()), bench::MachineLoad().c_str());
    using nettest::FloodServer;
    PrintFlood("network port, data flood", ReadThroughPort(FloodServer(FloodServer::Flood::Data)), true);
    PrintFlood("network port, requests never read", ReadThroughPort(FloodServer(FloodServer::Flood::Commands)), true);
    PrintFlood("network port, raw data flood", ReadThroughPort(FloodServer(FloodServer::Flood::Data, false)), true);
    PrintFlood("a reader without a bound, raw data flood", ReadEverything(FloodServer(FloodServer::Flood::Data, false)),
               false);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* only = argc > 1 ? argv[1] : "";
    try {
        if (!*only || std::strcmp(only, "paced") == 0 || std::strcmp(only, "unpaced") == 0) {
            Paths paths;
            if (!*only || std::strcmp(only, "paced") == 0)
                Paced(paths);
            if (!*only || std::strcmp(only, "unpaced") == 0)
                Unpaced(paths);
        }
        if (!*only || std::strcmp(only, "flood") == 0)
            Flood();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_network: %s\n", e.what());
        return 1;
    }
    return 0;
}
