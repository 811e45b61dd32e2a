// upgradectl station: a production station. Every port armed with the file at once, unit
// after unit on each, hands-free, every attempt recorded; until Ctrl-C or --units results.
// With --job the job file says what the station does; options given beside it win.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include "AddFile.h"
#include "CentralOption.h"
#include "Commands.h"
#include "EventQueue.h"
#include "Interrupt.h"
#include "PortChoice.h"
#include "ProgressView.h"
#include "StationRun.h"
#include "RecordsOption.h"
#include "UnitIdOption.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"
#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "station/FileGuard.h"
#include "station/JobFile.h"
#include "station/JobLoad.h"
#include "station/Station.h"
#include "serve/LineJson.h"
#include "serve/LineServer.h"
#include "records/SystemIdentity.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// What the served line keeps: events for clients that reconnect, rows for /api/units.
constexpr std::size_t kLiveEvents = 4096;
constexpr std::size_t kLiveRows = 10000;

// A name for this run of the station, so a client that reconnects after a restart is told
// that its place is gone: the start's time in milliseconds.
std::string NewLiveRun()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string ServedHost(const ServeAddress& address)
{
    return address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
}

struct StationOptions {
    std::string path;
    std::vector<std::string> ports;
    unsigned units = 0;
    bool json = false;
    RecordsChoice records;
    CentralChoice central;
    std::string unitId;  // the pattern; empty: ids are not read
    bool scan = false;   // codes for the next units come on standard input
    unsigned retries = 0;
    unsigned healthAfter = 0;
    std::string jobPath;  // empty: no job
    std::string serve;       // ADDR:PORT; empty: the line is not served
    std::string serveToken;  // a file holding the token readers must give
};

// Which options were given on the command line: those win over the job's.
struct GivenOptions {
    CLI::Option* file = nullptr;
    CLI::Option* ports = nullptr;
    CLI::Option* units = nullptr;
    CLI::Option* records = nullptr;
    CLI::Option* noRecords = nullptr;
    CLI::Option* central = nullptr;
    CLI::Option* unitId = nullptr;
    CLI::Option* retries = nullptr;
    CLI::Option* healthAfter = nullptr;
    CLI::Option* serve = nullptr;
    CLI::Option* serveToken = nullptr;
};

// The job's settings where the command line gave none. Exit code 2 for a job that is refused.
int TakeJob(StationOptions& options, const GivenOptions& given, std::optional<StationJob>& job)
{
    try {
        job = LoadJobFile(options.jobPath);
    } catch (const JobFileError& error) {
        std::cerr << "upgradectl: " << error.what() << "\n";
        return 2;
    }
    if (given.file->count() > 0) {
        std::cerr << "upgradectl: station: the job names the file; give FILE or --job, not both\n";
        return 2;
    }
    options.path = job->file;
    if (given.ports->count() == 0)
        for (const JobPort& port : job->ports)
            options.ports.push_back(port.label + "=" + port.port);
    if (given.units->count() == 0)
        options.units = job->units;
    if (given.records->count() == 0 && given.noRecords->count() == 0 && job->records)
        options.records.path = *job->records;
    if (given.central->count() == 0 && job->central)
        options.central.url = *job->central;
    options.central.insecure = options.central.insecure || job->insecureCentral;
    if (given.unitId->count() == 0 && job->unitId)
        options.unitId = *job->unitId;
    if (given.retries->count() == 0)
        options.retries = job->retries;
    if (given.healthAfter->count() == 0)
        options.healthAfter = job->healthAfter;
    if (given.serve->count() == 0 && job->serve)
        options.serve = *job->serve;
    if (given.serveToken->count() == 0 && job->serveToken)
        options.serveToken = *job->serveToken;
    return 0;
}

// The file into `list`; with a job, only the exact file the job names.
std::optional<AddResult> LoadFile(const StationOptions& options, const std::optional<StationJob>& job,
                                  UpgradeList& list)
{
    if (!job) {
        const AddResult added = AddFileOrSayWhy(list, options.path);
        return added.Added() ? std::optional<AddResult>(added) : std::nullopt;
    }
    AddResult added;
    const std::string problem = LoadJobList(*job, list, added);
    if (!problem.empty()) {
        std::cerr << "upgradectl: " << problem << "; nothing is sent\n";
        return std::nullopt;
    }
    return added;
}

// What --serve asks for, read before any port is opened; empty with the words said when it
// cannot be served (exit code 2).
std::optional<ServeSettings> ServeSettingsOf(const StationOptions& options)
{
    ServeSettings settings;
    try {
        settings.address = ParseServeAddress(options.serve);
        if (!options.serveToken.empty())
            settings.token = ReadServeToken(options.serveToken);
    } catch (const std::exception& error) {
        std::cerr << "upgradectl: station: --serve: " << error.what() << "\n";
        return std::nullopt;
    }
    if (!settings.address.loopback && !settings.token) {
        std::cerr << "upgradectl: station: --serve " << options.serve
                  << ": serving beyond this machine needs --serve-token FILE (or serve on 127.0.0.1)\n";
        return std::nullopt;
    }
    return settings;
}

int RunStation(StationOptions options, const GivenOptions& given)
{
    std::optional<StationJob> job;
    if (!options.jobPath.empty()) {
        if (const int refused = TakeJob(options, given, job))
            return refused;
    } else if (options.path.empty()) {
        std::cerr << "upgradectl: station: give the upgrade FILE, or --job\n";
        return 2;
    }
    std::optional<ServeSettings> serve;
    if (!options.serve.empty() && !(serve = ServeSettingsOf(options)))
        return 2;
    UpgradeList list;
    const std::optional<AddResult> loaded = LoadFile(options, job, list);
    if (!loaded)
        return 1;
    const AddResult& added = *loaded;
    const std::vector<std::string> ports = PortsOrSayWhy(options.ports);
    if (ports.empty())
        return 1;
    // A production line must not run unrecorded: a store that cannot be used stops us here.
    std::shared_ptr<RecordStore> store;
    try {
        store = OpenRecords(options.records);
    } catch (const std::exception& error) {
        std::cerr << "upgradectl: station: " << error.what() << " (--no-records runs without a record)\n";
        return 1;
    }
    InstallLineManager(std::make_shared<PCCOMLineManager>(ports));
    InstallInterruptHandler(WakeEventLoop);
    auto view = MakeProgressView(ChooseViewMode(options.json));
    const std::unique_ptr<Forwarder> forwarder =
        StartForwarding(store ? store->Path() : "", options.central, [&view](const std::string& text) { view->Say(text); });
    Recording recording = job ? JobRecording(*job, added) : Recording();
    if (!job)
        recording.file = TrackedFileOf(options.path, added);
    recording.unitIdPattern = UnitIdPatternOf(options.unitId);
    if (store)
        recording.writer = std::make_shared<RecordWriter>(std::move(store), WakeEventLoop);
    StationPolicy policy;
    policy.retries = options.retries;
    policy.healthAfter = options.healthAfter;
    if (job)
        policy.fileGuard = JobFileGuard(*job);
    StationRunOptions runOptions;
    runOptions.units = options.units;
    runOptions.scan = options.scan;
    // The log outlives the server, which outlives the loop.
    std::unique_ptr<LiveLog> live;
    std::unique_ptr<LineServer> server;
    if (serve) {
        live = std::make_unique<LiveLog>(NewLiveRun(), kLiveEvents, kLiveRows);
        live->SetHead(HeadJson(HostName(), recording));
        server = std::make_unique<LineServer>(*live, *serve);
        try {
            server->Start();
        } catch (const std::exception& error) {
            std::cerr << "upgradectl: station: --serve: " << error.what() << "\n";
            return 1;
        }
        view->Say("upgradectl: serving the line at http://" + ServedHost(serve->address) + ":" +
                  std::to_string(server->Port()) + "/" + (serve->token ? " (readers give the token)" : ""));
        runOptions.live = live.get();
        runOptions.server = server.get();
    }
    if (job)
        runOptions.hooks = HookSettingsOf(job->onUnitStart, job->onUnitEnd, job->hookTimeLimit,
                                          recording.writer ? recording.writer->Path() : std::string());
    return RunStationLoop(runOptions, GetLineManager(), list, *view, std::move(recording), forwarder.get(),
                          std::move(policy));
}

}  // namespace

void AddStationCommand(CLI::App& app, int& exitCode)
{
    auto options = std::make_shared<StationOptions>();
    auto given = std::make_shared<GivenOptions>();
    CLI::App* station = app.add_subcommand(
        "station", "Upgrade unit after unit on every port, hands-free, recording every attempt");
    given->file = station->add_option("FILE", options->path, ".rs232 upgrade file or .pck package (or --job)");
    station->add_option("--job", options->jobPath,
                        "a station job file: the file, its SHA-256, the ports and the rest; options given beside it win");
    // One port per --port: FILE, which a job makes optional, is never taken for a port.
    given->ports = station->add_option("--port", options->ports,
                                       "serial device to use, LABEL=PORT to name its slot (repeat for several; default: all found)")
                       ->allow_extra_args(false);
    given->units = station->add_option("--units", options->units, "stop after this many unit results (default: until Ctrl-C)")
        ->check(CLI::NonNegativeNumber);
    station->add_flag("--json", options->json, "one JSON object per event and per finished record");
    AddUnitIdOption(*station, options->unitId);
    given->unitId = station->get_option("--unit-id");
    station->add_flag("--scan", options->scan,
                      "read scanned codes on standard input: a port's label, then the next unit's code on it");
    given->retries = station->add_option("--retries", options->retries,
                                         "serve a unit that failed and asks again at once this many more times (default 0)")
        ->check(CLI::Range(0, 10));
    given->healthAfter = station->add_option("--health-after", options->healthAfter,
                                             "say \"check the fixture\" after this many failed units in a row on a port "
                                             "(default: off; 3 in a job)");
    AddRecordsOptions(*station, options->records);
    given->records = station->get_option("--records");
    given->noRecords = station->get_option("--no-records");
    AddCentralOption(*station, options->central);
    given->central = station->get_option("--central");
    given->serve = station->add_option("--serve", options->serve,
                                       "serve the line page and its JSON API on ADDR:PORT (loopback unless --serve-token)");
    given->serveToken = station->add_option("--serve-token", options->serveToken,
                                            "a file holding the token every reader must give; allows any address");
    station->callback([options, given, &exitCode] { exitCode = RunStation(*options, *given); });
}

}  // namespace upgradectl
