// The operator's window while sixteen lines send: the program's own application object and
// window over sixteen pseudo-terminal pairs, a simulated receiver (a thread of this process)
// on each pair's far end, one file started on every line, and the toolkit's own event loop
// running until the window has handled Upgrade OK on every line. Figures: the GUI thread's
// CPU over the transfer as a share of one core, the line events the window handled and how
// often a progress cell was drawn.
//  - paced: receivers at 115200 baud, asking for about 11 KiB/s each as real ones do;
//  - unpaced: receivers as fast as the machine lets them, the worst case.
// Needs a display (run under xvfb-run -a); without one it says so and exits 0.
// Usage: bench_window [paced|unpaced] [--seconds N] [--payload BYTES]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "sim/ReceiverSim.h"
#include "support/BenchImage.h"
#include "support/BenchWindow.h"
#include "support/CpuTime.h"
#include "support/MachineLoad.h"
#include "support/PtyLines.h"
#include "support/TempDir.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;

namespace {

constexpr int kLines = 16;
constexpr uint32_t kBlockSize = 1024;
constexpr unsigned kPaceBaud = 115200;
constexpr double kGoalPercent = 5.0;

struct Settings {
    std::string only;
    int pacedSeconds = 20;
    std::size_t unpacedPayload = 4u << 20;
};

struct Run {
    const char* name;
    unsigned paceBaud;
    std::size_t payload;
};

struct Figures {
    int verified = 0;
    uint32_t upgradeOk = 0;
    double wall = 0;
    std::chrono::nanoseconds guiCpu{0};
    bench::ProcessCpu processCpu;
    uint64_t eventsHandled = 0;
    uint64_t progressDraws = 0;
    int rowsInView = 0;
};

void LoadFile(UpgradeF& window, const bench::UnattendedDialogs& dialogs, const std::string& path)
{
    if (window.AddUpgradeFile(path) == -1)
        throw std::runtime_error("the window refused " + path + ": " + dialogs.lastMessage.utf8_string());
}

void StartEveryLine(UpgradeF& window, bench::EventWatch& watch)
{
    for (int line = 0; line < kLines; ++line)
        if (!GetLineManager().Line(line)->StartList(PostUpgradeEvent, window.FileList))
            throw std::runtime_error("line " + std::to_string(line) + " did not take the list");
    // Generous: the machine is shared with other builds.
    if (!watch.RunUntil(EventReady, kLines, 30s))
        throw std::runtime_error("not every line became ready");
}

sim::SimOptions ReceiverOptions(const Run& run)
{
    sim::SimOptions options;
    options.blockSize = kBlockSize;
    options.paceBaud = run.paceBaud;
    options.answerTimeout = 10s;
    options.bootRetry = 2s;
    options.bootAttempts = 5;
    return options;
}

std::chrono::seconds TransferLimit(const Run& run)
{
    if (run.paceBaud == 0)
        return 600s;
    const double seconds = double(run.payload) * 10.0 / run.paceBaud;
    return std::chrono::seconds(static_cast<long>(seconds * 3) + 60);
}

// The receivers on every pair's far end, from start to result, while the GUI thread runs
// the event loop; the clocks cover exactly that.
Figures Transfer(const Run& run, UpgradeF& window, bench::PtyLines& lines, bench::EventWatch& watch,
                 const std::shared_ptr<uint64_t>& draws)
{
    std::vector<sim::SimResult> results(kLines);
    std::vector<std::thread> receivers;
    const sim::SimOptions options = ReceiverOptions(run);
    const uint64_t handledBefore = watch.Handled();
    const uint64_t drawsBefore = *draws;
    const bench::ProcessCpu processBefore = bench::ThisProcessCpu();
    const auto guiBefore = bench::ThisThreadCpu();
    const auto start = std::chrono::steady_clock::now();
    for (int line = 0; line < kLines; ++line)
        receivers.emplace_back([&, line] {
            sim::ReceiverSim receiver(lines.ReceiverFd(line), options);
            results[static_cast<std::size_t>(line)] = receiver.RunUpgrade();
        });
    const bool finished = watch.RunUntil(EventUpgradeOk, kLines, TransferLimit(run));

    Figures figures;
    figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.guiCpu = bench::ThisThreadCpu() - guiBefore;
    figures.processCpu = bench::ThisProcessCpu() - processBefore;
    figures.eventsHandled = watch.Handled() - handledBefore;
    figures.progressDraws = *draws - drawsBefore;
    figures.upgradeOk = watch.Count(EventUpgradeOk);
    figures.rowsInView = bench::RowsInView(*window.Grid());
    for (std::thread& receiver : receivers)
        receiver.join();
    for (const sim::SimResult& result : results)
        figures.verified += result.Correct() ? 1 : 0;
    if (!finished)
        std::fprintf(stderr, "bench_window: the transfer did not end within its limit\n");
    return figures;
}

void Print(const Run& run, const Figures& figures)
{
    const double gui = bench::Seconds(figures.guiCpu);
    const double process = bench::Seconds(figures.processCpu.Total());
    const double percent = 100.0 * gui / figures.wall;
    std::printf("the window while sixteen lines send, %zu KiB each, %s receivers (%s):\n", run.payload / 1024,
                run.name, bench::MachineLoad().c_str());
    std::printf("  %d of %d receivers verified the image, the window handled Upgrade OK on %u, in %.2f s\n",
                figures.verified, kLines, figures.upgradeOk, figures.wall);
    std::printf("  GUI thread CPU %.3f s = %.2f %% of one core (the whole process %.3f s = %.0f %%)\n", gui, percent,
                process, 100.0 * process / figures.wall);
    std::printf("  line events handled %llu (%.0f/s, %.1f us of GUI thread each)\n",
                static_cast<unsigned long long>(figures.eventsHandled), figures.eventsHandled / figures.wall,
                figures.eventsHandled ? 1e6 * gui / figures.eventsHandled : 0.0);
    const double drawsPerSecond = figures.progressDraws / figures.wall;
    std::printf("  progress cells drawn %llu (%.1f/s; %d rows in view, %.1f/s each)\n",
                static_cast<unsigned long long>(figures.progressDraws), drawsPerSecond, figures.rowsInView,
                figures.rowsInView ? drawsPerSecond / figures.rowsInView : 0.0);
    // The goal is for lines at wire speed; unpaced lines ask for a hundred times more.
    std::printf("  goal: GUI thread under %.0f %% of one core%s: %s\n", kGoalPercent,
                run.paceBaud ? "" : " (set for paced lines; this is the worst case)",
                percent < kGoalPercent ? "met" : "MISSED");
}

// One transfer through a freshly opened window; false when not every line got there.
bool Measure(const Run& run)
{
    TempDir dir;
    const std::string path = dir.Path("bench.rs232");
    bench::WriteBenchFile(path, run.payload);

    auto dialogs = std::make_unique<bench::UnattendedDialogs>();
    const bench::UnattendedDialogs& seen = *dialogs;
    SetDialogs(std::move(dialogs));
    bench::PtyLines lines(kLines);
    bench::OpenWindow window;
    bench::EventWatch watch;
    auto draws = std::make_shared<uint64_t>(0);
    bench::CountProgressDraws(*window->Grid(), draws);
    bench::UntickFirstLine(*window);
    LoadFile(*window, seen, path);
    StartEveryLine(*window, watch);
    const Figures figures = Transfer(run, *window, lines, watch, draws);
    Print(run, figures);
    return figures.verified == kLines && figures.upgradeOk == kLines;
}

bool ParseArguments(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            settings.pacedSeconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--payload") == 0 && i + 1 < argc)
            settings.unpacedPayload = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "paced") == 0 || std::strcmp(argv[i], "unpaced") == 0)
            settings.only = argv[i];
        else
            return false;
    }
    return settings.pacedSeconds > 0 && settings.unpacedPayload > 0;
}

std::vector<Run> RunsOf(const Settings& settings)
{
    // A paced wire carries a tenth of its baud rate in bytes a second; the frames around each
    // block make the run a little longer than asked.
    const std::size_t pacedPayload = std::size_t(settings.pacedSeconds) * kPaceBaud / 10;
    std::vector<Run> runs;
    if (settings.only.empty() || settings.only == "paced")
        runs.push_back({"115200-baud paced", kPaceBaud, pacedPayload});
    if (settings.only.empty() || settings.only == "unpaced")
        runs.push_back({"unpaced", 0, settings.unpacedPayload});
    return runs;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!ParseArguments(argc, argv, settings)) {
        std::fprintf(stderr, "usage: bench_window [paced|unpaced] [--seconds N] [--payload BYTES]\n");
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("bench_window: skipped: no display (DISPLAY is not set; run under xvfb-run -a)\n");
        return 0;
    }
    // The window records every attempt: the bench's go to a store of their own, not the user's.
    char folder[] = "/tmp/upgradetool-bench-XXXXXX";
    if (!std::getenv("UPGRADETOOL_RECORDS") && mkdtemp(folder))
        setenv("UPGRADETOOL_RECORDS", (std::string(folder) + "/records.sqlite").c_str(), 1);
    bench::Toolkit toolkit;
    if (!toolkit.Started()) {
        std::printf("bench_window: skipped: no display (cannot open %s)\n", display);
        return 0;
    }
    bool allCorrect = true;
    try {
        for (const Run& run : RunsOf(settings))
            allCorrect = Measure(run) && allCorrect;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_window: %s\n", e.what());
        allCorrect = false;
    }
    SetDialogs(nullptr);
    if (folder[sizeof folder - 2] != 'X') {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return allCorrect ? 0 : 1;
}
