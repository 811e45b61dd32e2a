// soak: a station for a shift with faults thrown in, to show that nothing is lost.
// The real `upgradectl station` serves N ports (pty pairs under stable names, a quarter of
// them through ser2net) with its own records store, and with --central forwards to a
// throwaway PostgreSQL cluster; a receiver-sim per unit plays unit after unit on every port;
// a seeded schedule pulls adapters, restarts ser2net and PostgreSQL, kills the station and
// holds long reads on the store. At the end every unit a receiver verified must have exactly
// one ok row, locally and centrally. One JSON document on standard output, a short table on
// standard error; exit 0 when nothing was lost or doubled, 1 when something was, 2 when the
// soak could not run, 130 after Ctrl-C.
// Usage: soak [--minutes N] [--ports N] [--central] [--seed S] [--keep]
//             [--upgradectl PATH] [--receiver-sim PATH]
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "central/PgCluster.h"
#include "soak/SoakCentral.h"
#include "soak/SoakChecks.h"
#include "soak/SoakFaults.h"
#include "soak/SoakLines.h"
#include "soak/SoakReceivers.h"
#include "soak/SoakReport.h"
#include "soak/SoakSampler.h"
#include "soak/SoakStation.h"
#include "support/BenchImage.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_interrupted{false};

void OnSignal(int)
{
    g_interrupted = true;
}

struct Options {
    double minutes = 30;
    int ports = 16;
    bool central = false;
    bool keep = false;
    unsigned seed = 0;
    std::string upgradectl = UPGRADECTL_PATH;
    std::string receiverSim = RECEIVER_SIM_PATH;
};

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        if (word == "--minutes" && hasValue)
            options.minutes = std::stod(argv[++i]);
        else if (word == "--ports" && hasValue)
            options.ports = std::stoi(argv[++i]);
        else if (word == "--seed" && hasValue)
            options.seed = static_cast<unsigned>(std::stoul(argv[++i]));
        else if (word == "--upgradectl" && hasValue)
            options.upgradectl = argv[++i];
        else if (word == "--receiver-sim" && hasValue)
            options.receiverSim = argv[++i];
        else if (word == "--central")
            options.central = true;
        else if (word == "--keep")
            options.keep = true;
        else
            throw std::invalid_argument("unknown argument " + word);
    }
    if (options.minutes <= 0 || options.ports < 1 || options.ports > 99)
        throw std::invalid_argument("--minutes must be above 0 and --ports from 1 to 99");
    if (options.seed == 0)
        options.seed = std::random_device{}() | 1u;
    return options;
}

// Sleeps until `until`, or less after Ctrl-C.
void SleepUntil(Clock::time_point until)
{
    while (!g_interrupted && Clock::now() < until)
        std::this_thread::sleep_for(200ms);
}

// Polls the store until `done` says so of its rows; false when the deadline passed first.
template <typename Done>
bool WaitForStore(const std::string& store, Clock::duration limit, Done done)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        try {
            if (done(soak::ReadStore(store)))
                return true;
        } catch (const std::exception&) {
            // A store being written may refuse a reader for a moment; try again.
        }
        if (Clock::now() > deadline || g_interrupted)
            return false;
        std::this_thread::sleep_for(1s);
    }
}

int Soak(const Options& options, const std::string& folder)
{
    std::fprintf(stderr, "soak: seed %u, %g minutes, %d ports%s, in %s\n", options.seed, options.minutes,
                 options.ports, options.central ? ", central" : "", folder.c_str());
    const std::string image = folder + "/image.rs232";
    const std::string store = folder + "/records.sqlite";
    bench::WriteBenchFile(image, 32 * 1024);

    std::unique_ptr<testsupport::PgCluster> cluster;
    std::string centralUrl;
    if (options.central) {
        const std::string missing = testsupport::PgCluster::MissingServer();
        if (!missing.empty())
            throw std::runtime_error(missing);
        cluster = std::make_unique<testsupport::PgCluster>();
        centralUrl = soak::PrepareCentral(*cluster, options.upgradectl, folder);
    }
    soak::SoakLines lines(folder, options.ports);

    std::vector<std::string> command{options.upgradectl, "station", "--records", store, "--unit-id",
                                     soak::SoakReceivers::UnitIdPattern()};
    for (const soak::SoakPort& port : lines.Ports()) {
        command.push_back("--port");
        command.push_back(port.label + "=" + port.stationName);
    }
    if (!centralUrl.empty()) {
        command.push_back("--central");
        command.push_back(centralUrl);
    }
    command.push_back(image);
    soak::SoakStation station(command, folder);
    station.Start();
    if (!WaitForStore(store, 120s, [](const std::vector<soak::StoreRow>&) { return true; }))
        throw std::runtime_error("the station made no records store within two minutes");

    soak::SoakSampler sampler(station, store + "-wal");
    soak::ReceiverSetup setup;
    setup.receiverSim = options.receiverSim;
    setup.image = image;
    setup.folder = folder;
    setup.seed = options.seed;
    soak::SoakReceivers receivers(setup, lines.Ports());
    soak::SoakFaults faults(options.seed, lines, station, cluster.get(), store);

    const auto begun = Clock::now();
    sampler.Start();
    receivers.Start();
    faults.Start();
    int endedByItself = 0;
    const auto end = begun + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.minutes * 60));
    while (!g_interrupted && Clock::now() < end) {
        SleepUntil(std::min(end, Clock::now() + 1s));
        if (station.CurrentEnded()) {
            ++endedByItself;
            std::fprintf(stderr, "soak: the station ended by itself; started again\n");
            station.Kill(0);
            station.Start();
        }
    }
    std::fprintf(stderr, "soak: stopping the faults and the receivers\n");
    faults.Finish();
    receivers.Finish();
    const double hours = std::chrono::duration<double>(Clock::now() - begun).count() / 3600.0;
    station.Start();  // in case the last fault left none running

    // The station finishes its last rows; with a central database it sends its backlog.
    const auto settled = [&](const std::vector<soak::StoreRow>& rows) {
        for (const soak::StoreRow& row : rows)
            if (row.result == "running" || (!centralUrl.empty() && !row.forwarded))
                return false;
        return true;
    };
    if (!WaitForStore(store, centralUrl.empty() ? 60s : 600s, settled))
        std::fprintf(stderr, "soak: the store did not settle (rows still running or waiting to be sent)\n");
    sampler.Finish();
    const int stationExit = station.Stop();

    const std::vector<soak::UnitOutcome> units = receivers.Outcomes();
    const std::vector<soak::StationRun> runs = station.Runs();
    const std::vector<soak::FaultEvent> events = faults.Events();
    const soak::CheckCounts local = soak::Check(soak::ReadStore(store), nullptr, units, runs, events, lines.Ports());
    std::optional<soak::CheckCounts> central;
    if (cluster)
        central = soak::Check(soak::ReadCentral(soak::CentralReaderUrl(*cluster)), &local, units, runs, events,
                              lines.Ports());

    soak::SoakSummary summary;
    summary.seed = options.seed;
    summary.minutes = options.minutes;
    summary.hours = hours;
    summary.ports = lines.Ports();
    summary.units = units;
    summary.local = local;
    summary.central = central;
    summary.faults = faults.Counts();
    summary.faultEvents = events;
    summary.begun = begun;
    summary.faultProblems = faults.Problems();
    summary.stationRuns = static_cast<int>(runs.size());
    summary.restartsSampled = sampler.RestartsSeen();
    summary.endedByItself = endedByItself;
    summary.stationExit = stationExit;
    summary.resources = sampler.Figures();
    soak::PrintJson(summary, stdout);
    soak::PrintTable(summary, stderr);
    if (g_interrupted)
        return 130;
    return soak::Passed(summary) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = Parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak: %s\nusage: soak [--minutes N] [--ports N] [--central] [--seed S] [--keep]\n",
                     e.what());
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    char folder[] = "/tmp/upgradetool-soak-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("soak: mkdtemp");
        return 2;
    }
    int exitCode = 2;
    try {
        exitCode = Soak(options, folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        exitCode = 2;
    }
    if (options.keep) {
        std::fprintf(stderr, "soak: kept %s\n", folder);
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return exitCode;
}
