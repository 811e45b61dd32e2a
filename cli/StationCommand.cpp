// upgradectl station: a production station. Every port armed with the file at once, unit
// after unit on each, hands-free, every attempt recorded; until Ctrl-C or --units results.
// With --job the job file says what the station does; options given beside it win.
#include <algorithm>
#include <cstdio>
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
#include "RecordsOption.h"
#include "ScanFeed.h"
#include "StationView.h"
#include "TextFields.h"
#include "UnitIdOption.h"
#include "WriterDrain.h"
#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"
#include "engine/UpgradeLine.h"
#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "station/FileGuard.h"
#include "station/JobFile.h"
#include "station/JobLoad.h"
#include "station/LineWatch.h"
#include "station/RateText.h"
#include "station/ScanInput.h"
#include "station/Station.h"
#include "station/UnitProgress.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

struct StationOptions {
    std::string path;
    std::vector<std::string> ports;
    unsigned units = 0;
    bool json = false;
    RecordsChoice records;
    std::string central;
    std::string unitId;  // the pattern; empty: ids are not read
    bool scan = false;   // codes for the next units come on standard input
    unsigned retries = 0;
    unsigned healthAfter = 0;
    std::string jobPath;  // empty: no job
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
};

// Releasing the ports at the end: each thread notices within a few hundred milliseconds.
constexpr auto kReleaseLimit = std::chrono::seconds(10);

std::string Totals(const Station& station, const Forwarder* forwarder)
{
    const unsigned units = station.UnitsOk() + station.UnitsFailed();
    std::string totals = "totals: OK " + std::to_string(station.UnitsOk()) + ", failed " + std::to_string(station.UnitsFailed());
    if (const auto pace = UnitProgress::UnitsPerHour(units, Station::Clock::now() - station.StartedAt())) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", *pace);
        totals += std::string(", ") + rate + " units per hour";
    }
    if (const unsigned toCheck = station.PortsToCheck(); toCheck > 0)
        totals += ", " + std::to_string(toCheck) + (toCheck == 1 ? " fixture" : " fixtures") + " to check";
    const std::string waiting = forwarder ? WaitingText(forwarder->Status()) : std::string();
    return waiting.empty() ? totals : totals + "; " + waiting;
}

class StationRun {
public:
    StationRun(const StationOptions& options, const UpgradeList& list, ProgressView& view, Recording recording,
               Forwarder* forwarder, StationPolicy policy)
        : options_(options), view_(view), forwarder_(forwarder), recording_(std::move(recording)),
          station_(list, QueueLineEvent, &recording_), entries_(list.Count()),
          progress_(station_.Lines().size())
    {
        station_.SetPolicy(std::move(policy));
    }

    int Run()
    {
        station_.Start();
        if (options_.scan) {
            scanInput_.emplace(Labels());
            scanFeed_.emplace(WakeEventLoop);
        }
        Show(-1, 0, 0);
        while (!Finished()) {
            if (Interrupted()) {
                // The operator's stop: a unit in progress is recorded as canceled.
                const std::vector<std::string> cut = CutUnits();
                station_.Stop();
                return End(130, cut);
            }
            const std::vector<UnitResult> ended = station_.Tick();
            FollowAll();
            view_.Refresh(Views());
            for (const UnitResult& result : ended)
                Count(result);
            ShowUnitIds();
            TakeScans();
            SayLostPorts();
            SayStateChanges(true);
            TakeFinishedRows();
            SayRecordsState();
            SayForwarding();
            LineEvent event;
            if (TakeLineEvent(event, LineWatch::kCheckPeriod))
                Apply(event);
        }
        station_.Stop();
        return End(failures_ == 0 ? 0 : 1, {});
    }

private:
    bool Finished() const { return options_.units > 0 && seen_ >= options_.units; }

    void Apply(const LineEvent& event)
    {
        if (event.code == EventText) {
            if (const auto line = GetLineManager().Line(event.line))
                station_.OnText(event.line, line->TakeText());
        }
        const std::optional<UnitResult> result = station_.Apply(event.line, event.code, event.value);
        FollowAll();
        ShowUnitIds();
        Show(event.line, event.code, event.value);
        if (result)
            Count(*result);
        SayStateChanges(false);
    }

    std::vector<PortView> Views() const { return ViewsOf(station_, progress_); }

    void FollowAll()
    {
        const auto now = UnitProgress::Clock::now();
        for (std::size_t i = 0; i < station_.Lines().size(); ++i)
            progress_.Follow(i, StepOf(station_.Lines()[i], entries_), now);
    }

    // One line for each port whose unit Ctrl-C cut short: that unit is to be upgraded again.
    std::vector<std::string> CutUnits() const
    {
        std::vector<std::string> cut;
        for (const StationLine& line : station_.Lines())
            if (const std::string why = CutShort(line); !why.empty())
                cut.push_back(Shown(line) + ": " + why);
        return cut;
    }

    // The last frame after Ctrl-C: no row goes on sending or counting down.
    std::vector<PortView> StoppedViews(const std::vector<std::string>& cut) const
    {
        std::vector<PortView> views = Views();
        for (PortView& view : views) {
            view.activity = PortActivity::Other;
            view.timeLeft.clear();
            view.rate.clear();
            const std::string prefix = ShownName(view) + ": ";
            const auto said = std::find_if(cut.begin(), cut.end(),
                                           [&prefix](const std::string& text) { return text.rfind(prefix, 0) == 0; });
            view.state = said != cut.end() ? said->substr(prefix.size()) : "stopped";
            view.shortState = said != cut.end() ? "stopped mid-unit" : "stopped";
        }
        return views;
    }

    std::vector<std::string> Labels() const
    {
        std::vector<std::string> labels;
        for (const StationLine& line : station_.Lines())
            labels.push_back(line.label);
        return labels;
    }

    // What the scanner typed: a port's label, then the next unit's code on that port.
    void TakeScans()
    {
        if (!scanFeed_)
            return;
        for (const std::string& scanned : scanFeed_->Take()) {
            const ScanOutcome outcome = scanInput_->Take(scanned);
            const auto shown = [this](int32_t line) { return Shown(station_.Lines()[static_cast<std::size_t>(line)]); };
            switch (outcome.kind) {
            case ScanOutcome::Kind::PortChosen:
                view_.Say(shown(outcome.line) + ": scan the next unit's code");
                break;
            case ScanOutcome::Kind::Code:
                station_.SetWaitingCode(outcome.line, outcome.code);
                view_.Say(shown(outcome.line) + ": code " + outcome.code + " is for the next unit");
                break;
            case ScanOutcome::Kind::NoPort:
                view_.Say("upgradectl: code " + outcome.code + " is for no port: scan the slot's label first");
                break;
            case ScanOutcome::Kind::Nothing:
                break;
            }
        }
    }

    void ShowUnitIds()
    {
        for (const int32_t line : station_.UnitIdNews())
            view_.OnUnitId(Views(), line);
        for (const EarlierUpgrade& earlier : station_.EarlierUpgrades())
            view_.Say(Shown(station_.Lines()[static_cast<std::size_t>(earlier.line)]) + ": unit " + earlier.unit +
                      " already took this file at " + earlier.endedAt);
    }

    // A lost port raises no event: say when a port goes and when it is back.
    void SayLostPorts()
    {
        const std::vector<StationLine>& lines = station_.Lines();
        lostShown_.resize(lines.size(), false);
        missingShown_.resize(lines.size(), false);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Reopening attempts do not count as back until the port opens.
            const bool lost = lines[i].state == StationLineState::Lost ||
                              (lines[i].state == StationLineState::Opening && lostShown_[i]);
            if (lost == lostShown_[i])
                continue;
            lostShown_[i] = lost;
            // A port that never opened is not lost: most likely its name is wrong, or its
            // adapter is still to be plugged in.
            const bool missing = lost && !lines[i].opened;
            if (missing)
                view_.Say(Shown(lines[i]) + ": cannot open " + lines[i].port + ": " + lines[i].problem +
                          " \xE2\x80\x94 check --port (the station opens it once it is there)");
            else if (lost)
                view_.Say(Shown(lines[i]) + ": " + StateWords(lines[i]));
            else
                view_.Say(Shown(lines[i]) + (missingShown_[i] ? ": port opened" : ": port back, reopened"));
            missingShown_[i] = missing;
        }
    }

    // What the station changed on its own (a unit that stopped answering and the file offered
    // afresh) raises no event, and a line held or let go for the records store is news too:
    // say them. Lost ports are SayLostPorts' to say.
    void SayStateChanges(bool fromTick)
    {
        const std::vector<StationLine>& lines = station_.Lines();
        said_.resize(lines.size(), StationLineState::Opening);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const StationLineState before = said_[i];
            const StationLineState now = lines[i].state;
            said_[i] = now;
            if (now == before || now == StationLineState::Lost || before == StationLineState::Lost)
                continue;
            if (fromTick || now == StationLineState::Held || before == StationLineState::Held) {
                view_.Say(Shown(lines[i]) + ": " + StateWords(lines[i]));
            } else if (now == StationLineState::Retrying) {
                view_.Say(Shown(lines[i]) + ": attempt " + std::to_string(lines[i].watch.Attempt()) +
                          " failed; the unit is served again if it asks at once (" +
                          std::to_string(station_.Policy().retries) + (station_.Policy().retries == 1 ? " retry" : " retries") +
                          " per unit)");
            }
        }
    }

    void TakeFinishedRows()
    {
        if (!recording_.writer)
            return;
        const std::vector<Record> rows = recording_.writer->TakeFinished();
        for (const Record& row : rows)
            view_.OnRecord(row);
        if (!rows.empty() && forwarder_)
            forwarder_->Notify();
    }

    // The store failing and taking rows again is said once each time.
    void SayRecordsState()
    {
        if (!recording_.writer)
            return;
        const RecordWriterStatus status = recording_.writer->Status();
        if (status.writable == recordsWritable_)
            return;
        recordsWritable_ = status.writable;
        view_.Say(RecordsStateText(status));
    }

    // The central database going away and coming back is said once each time; how many
    // rows wait is in the totals.
    void SayForwarding()
    {
        if (!forwarder_)
            return;
        const ForwardingStatus status = forwarder_->Status();
        if (status.problem == forwardingProblem_)
            return;
        if (!status.problem.empty() && status.held > 0)
            view_.Say("upgradectl: " + status.problem);  // held rows wait for a person, not the server
        else if (!status.problem.empty())
            view_.Say("upgradectl: " + status.problem + " (records wait here and are sent when it answers)");
        else
            view_.Say("upgradectl: sending records to " + status.destination + " again");
        forwardingProblem_ = status.problem;
        view_.SetFooter(Totals(station_, forwarder_));
    }

    void Count(const UnitResult& result)
    {
        ++seen_;
        if (result.result != AttemptResult::Ok)
            ++failures_;
        const StationLine& line = station_.Lines()[static_cast<std::size_t>(result.line)];
        const std::string& reason = line.watch.FailureReason();
        const bool saysWhy = result.result == AttemptResult::Failed && !reason.empty();
        view_.Say(Shown(line) + ": unit " + ResultName(result.result) + (saysWhy ? ": " + reason : "") + " (OK " + std::to_string(line.unitsOk) +
                  ", failed " + std::to_string(line.unitsFailed) + " on this port)");
        SayFixture(result.line);
    }

    // A port whose units keep failing is said once when it gets there, and once when a unit
    // on it succeeds again.
    void SayFixture(int32_t index)
    {
        const StationLine& line = station_.Lines()[static_cast<std::size_t>(index)];
        fixtureShown_.resize(station_.Lines().size(), false);
        if (line.checkFixture == fixtureShown_[static_cast<std::size_t>(index)])
            return;
        fixtureShown_[static_cast<std::size_t>(index)] = line.checkFixture;
        view_.OnFixture(Views(), index, line.checkFixture, line.failedInRow);
    }

    void Show(int line, int32_t code, int32_t value)
    {
        view_.SetFooter(Totals(station_, forwarder_));
        if (line >= 0)
            view_.OnEvent(Views(), line, code, value);
    }

    // `cut`: the operator stopped the station; these units were cut short.
    int End(int exitCode, const std::vector<std::string>& cut)
    {
        WaitUntilAllLinesIdle(std::chrono::steady_clock::now() + kReleaseLimit);
        // The totals are said once, below the last frame.
        view_.SetFooter(std::string());
        view_.Finish(Interrupted() ? StoppedViews(cut) : Views());
        for (const std::string& text : cut)
            view_.Say(text);
        // Rows go to the store first, then what the store holds to the central database.
        std::string unwritten;
        if (recording_.writer) {
            unwritten = DrainWriter(*recording_.writer, [this](const std::string& text) { view_.Say(text); });
            TakeFinishedRows();
        }
        std::string leftOver;
        if (forwarder_)
            leftOver = LeftOverText(forwarder_->Stop(kForwardingGrace));
        view_.Say(Totals(station_, forwarder_));
        for (const std::string& text : {unwritten, leftOver})
            if (!text.empty())
                view_.Say(text);
        return exitCode;
    }

    const StationOptions& options_;
    ProgressView& view_;
    Forwarder* forwarder_;
    std::string forwardingProblem_;
    bool recordsWritable_ = true;
    Recording recording_;
    Station station_;
    std::optional<ScanInput> scanInput_;
    std::optional<ScanFeed> scanFeed_;
    unsigned entries_;
    UnitProgress progress_;
    unsigned seen_ = 0;
    unsigned failures_ = 0;
    std::vector<bool> lostShown_;
    std::vector<bool> missingShown_;
    std::vector<bool> fixtureShown_;
    std::vector<StationLineState> said_;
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
        options.central = *job->central;
    if (given.unitId->count() == 0 && job->unitId)
        options.unitId = *job->unitId;
    if (given.retries->count() == 0)
        options.retries = job->retries;
    if (given.healthAfter->count() == 0)
        options.healthAfter = job->healthAfter;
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
    StationRun run(options, list, *view, std::move(recording), forwarder.get(), std::move(policy));
    return run.Run();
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
    station->callback([options, given, &exitCode] { exitCode = RunStation(*options, *given); });
}

}  // namespace upgradectl
