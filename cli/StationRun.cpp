#include "StationRun.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "CentralOption.h"
#include "EventQueue.h"
#include "Interrupt.h"
#include "RecordsOption.h"
#include "ScanFeed.h"
#include "ServiceNotify.h"
#include "ServiceReadiness.h"
#include "StationView.h"
#include "WriterDrain.h"
#include "engine/EventCode.h"
#include "engine/IdleLines.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineManager.h"
#include "RecordsOutput.h"
#include "records/RecordWriter.h"
#include "serve/LineJson.h"
#include "serve/LineServer.h"
#include "station/ScanInput.h"
#include "station/UnitProgress.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// Releasing the ports at the end: each thread notices within a few hundred milliseconds.
constexpr auto kReleaseLimit = std::chrono::seconds(10);
// At the end, hooks still queued get one hook's time limit and this much more.
constexpr auto kHookGrace = std::chrono::seconds(2);

std::string UnitsText(unsigned units)
{
    return std::to_string(units) + (units == 1 ? " unit" : " units");
}

class StationRun : public StationListener {
public:
    StationRun(const StationRunOptions& options, UpgradeLineManager& lines, const UpgradeList& list, ProgressView& view,
               Recording recording, Forwarder* forwarder, StationPolicy policy)
        : options_(options), lines_(lines), view_(view), forwarder_(forwarder), recording_(std::move(recording)),
          station_(lines, list, QueueLineEvent, &recording_), views_(station_, list.Count()),
          lostShown_(station_.Lines().size(), false),
          missingShown_(station_.Lines().size(), false)
    {
        station_.SetPolicy(std::move(policy));
        station_.SetListener(this);
        if (!options_.hooks.onUnitStart.empty() || !options_.hooks.onUnitEnd.empty())
            hooks_.emplace(options_.hooks, station_, lines_, recording_, WakeEventLoop);
    }

    int Run()
    {
        station_.Start();
        if (options_.scan) {
            scanInput_.emplace(Labels());
            scanFeed_.emplace(WakeEventLoop);
        }
        view_.SetFooter(Totals());
        view_.Refresh(ShowAll());
        PublishAll();
        auto nextLook = Station::Clock::now();
        while (!Finished()) {
            if (const std::optional<int> stopped = TakeStops())
                return *stopped;
            if (station_.Finishing() && station_.UnitsUnderWay() == 0)
                return End(130, {});
            const auto now = Station::Clock::now();
            if (now >= nextLook) {
                LookAround();
                nextLook = now + LineWatch::kCheckPeriod;
            }
            LineEvent event;
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextLook - now);
            if (TakeLineEvent(event, std::max(wait, std::chrono::milliseconds(0))))
                Apply(event);
        }
        station_.Stop();
        return End(failures_ == 0 ? 0 : 1, {});
    }

    // StationListener.
    void OnStateChanged(int32_t line, StationLineState before, bool onItsOwn) override
    {
        const StationLine& now = station_.Lines()[static_cast<std::size_t>(line)];
        SayLostPort(line);
        if (now.state == StationLineState::Lost || before == StationLineState::Lost ||
            now.state == StationLineState::Stopped)
            return;
        if (now.state == before || onItsOwn || now.state == StationLineState::Held || before == StationLineState::Held) {
            view_.Say(Shown(now) + ": " + views_.View(line, Station::Clock::now()).text);
        } else if (now.state == StationLineState::Retrying) {
            const unsigned retries = station_.Policy().retries;
            view_.Say(Shown(now) + ": attempt " + std::to_string(now.watch.Attempt()) +
                      " failed; the unit is served again if it asks at once (" + std::to_string(retries) +
                      (retries == 1 ? " retry" : " retries") + " per unit)");
        }
    }

    void OnUnitStarted(int32_t line) override
    {
        if (hooks_)
            hooks_->UnitStarted(line);
    }

    void OnUnitEnded(const UnitEnd& end) override
    {
        if (hooks_)
            hooks_->UnitEnded(end);
        ++seen_;
        if (end.result != AttemptResult::Ok)
            ++failures_;
        const StationLine& line = station_.Lines()[static_cast<std::size_t>(end.line)];
        std::string text = Shown(line) + ": unit " + ResultName(end.result);
        if (!end.reason.empty())
            text += ": " + end.reason;
        if (end.whileWriting)
            text += " while its receiver wrote its flash: upgrade it again";
        view_.Say(text + " (" + CountsText(views_.View(end.line, Station::Clock::now())) + " on this port)");
        view_.SetFooter(Totals());
        if (options_.live)
            options_.live->PostUnitEnd(UnitEndJson(end, Shown(line)));
        PublishTotals();
    }

    void OnUnitNamed(int32_t line) override { view_.OnUnitId(ShowLine(line), line); }

    void OnEarlierUpgrade(const EarlierUpgrade& earlier) override
    {
        view_.Say(Shown(station_.Lines()[static_cast<std::size_t>(earlier.line)]) + ": unit " + earlier.unit +
                  " already took this file at " + earlier.endedAt);
    }

    void OnFixtureChanged(int32_t index) override
    {
        const StationLine& line = station_.Lines()[static_cast<std::size_t>(index)];
        view_.OnFixture(ShowLine(index), index, line.checkFixture, line.failedInRow);
    }

private:
    bool Finished() const { return options_.units > 0 && seen_ >= options_.units; }

    // The operator's stops: the first lets the units under way finish, a second cuts them.
    std::optional<int> TakeStops()
    {
        const unsigned stops = Interruptions();
        if (stops == stopsTaken_)
            return std::nullopt;
        stopsTaken_ = stops;
        const unsigned underWay = station_.UnitsUnderWay();
        // Ctrl-C and a service manager's stop (SIGTERM) alike: a unit mid-flash is not cut for
        // the asking, only when asked again.
        if (stops == 1 && underWay > 0) {
            station_.FinishUnderWay();
            view_.Say("upgradectl: finishing " + UnitsText(underWay) + " under way, no new unit is served; Ctrl-C again to stop " +
                      (underWay == 1 ? "it" : "them") + " now");
            return std::nullopt;
        }
        const std::vector<std::string> cut = CutUnits();
        station_.Stop();
        return End(130, cut);
    }

    void LookAround()
    {
        station_.Tick();
        // Time left and rates move on their own: every line is looked at once a period.
        view_.SetFooter(Totals());
        view_.Refresh(ShowAll());
        TakeScans();
        TakeFinishedRows();
        TakeHookRuns();
        SayRecordsState();
        SayForwarding();
        PublishAll();
        readiness_.Look(station_, recording_.writer.get());
        if (options_.server)
            for (const std::string& note : options_.server->TakeNotes())
                view_.Say(note);
    }

    // The served line: a slot's view and the totals; the log posts only what changed.
    void Publish(int32_t line)
    {
        if (!options_.live)
            return;
        const auto now = Station::Clock::now();
        options_.live->UpdateSlot(static_cast<std::size_t>(line), SlotJson(static_cast<std::size_t>(line), views_.View(line, now)));
    }

    // Every slot and the totals, once a period and when a unit ends; an event publishes only
    // its own slot.
    void PublishAll()
    {
        if (!options_.live)
            return;
        for (std::size_t line = 0; line < station_.Lines().size(); ++line)
            Publish(static_cast<int32_t>(line));
        PublishTotals();
    }

    void PublishTotals()
    {
        if (options_.live)
            options_.live->UpdateTotals(TotalsJson(views_.Totals(Station::Clock::now())));
    }

    void TakeHookRuns()
    {
        if (hooks_)
            hooks_->Report(views_, [this](const std::string& text) { view_.Say(text); });
    }

    void Apply(const LineEvent& event)
    {
        if (event.code == EventText) {
            if (const auto line = lines_.Line(event.line))
                station_.OnText(event.line, line->TakeText(), event.at);
        }
        station_.Apply(event.line, event.code, event.value, event.at);
        if (event.line >= 0) {
            view_.OnEvent(ShowLine(event.line), event.line, event.code, event.value);
            Publish(event.line);
        }
    }

    // The views shown, each rebuilt only when its own line moved (an event touches one line;
    // the rest wait for the period's look) so an event costs the same on 4 lines as on 256.
    const std::vector<PortView>& ShowLine(int32_t line)
    {
        const auto now = Station::Clock::now();
        if (shown_.size() != station_.Lines().size())
            return ShowAll();
        views_.Follow(line, now);
        shown_[static_cast<std::size_t>(line)] = PortViewOf(views_.View(line, now));
        return shown_;
    }

    const std::vector<PortView>& ShowAll()
    {
        const auto now = Station::Clock::now();
        views_.FollowAll(now);
        shown_ = PortViewsOf(views_.Views(now));
        return shown_;
    }

    std::string Totals() const
    {
        const std::string totals = TotalsText(views_.Totals(Station::Clock::now()));
        const std::string waiting = forwarder_ ? WaitingText(forwarder_->Status()) : std::string();
        return waiting.empty() ? totals : totals + "; " + waiting;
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
    std::vector<PortView> StoppedViews(const std::vector<std::string>& cut)
    {
        std::vector<PortView> views = ShowAll();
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
                view_.Say(shown(outcome.line) + ": code " + outcome.code + " is for the next unit");
                station_.SetWaitingCode(outcome.line, outcome.code);
                break;
            case ScanOutcome::Kind::NoPort:
                view_.Say("upgradectl: code " + outcome.code + " is for no port: scan the slot's label first");
                break;
            case ScanOutcome::Kind::Nothing:
                break;
            }
        }
    }

    // A lost port is said when it goes and when it is back; reopening attempts do not count
    // as back until the port opens.
    void SayLostPort(int32_t index)
    {
        const std::size_t i = static_cast<std::size_t>(index);
        const StationLine& line = station_.Lines()[i];
        const bool lost = line.state == StationLineState::Lost || (line.state == StationLineState::Opening && lostShown_[i]);
        if (lost == lostShown_[i])
            return;
        lostShown_[i] = lost;
        // A port that never opened is not lost: most likely its name is wrong, or its
        // adapter is still to be plugged in.
        const bool missing = lost && !line.opened;
        if (missing)
            view_.Say(Shown(line) + ": cannot open " + line.port + ": " + line.problem +
                      " \xE2\x80\x94 check --port (the station opens it once it is there)");
        else if (lost)
            view_.Say(Shown(line) + ": " + views_.View(index, Station::Clock::now()).text);
        else if (line.state != StationLineState::Stopped)
            view_.Say(Shown(line) + (missingShown_[i] ? ": port opened" : ": port back, reopened"));
        missingShown_[i] = missing;
    }

    void TakeFinishedRows()
    {
        if (!recording_.writer)
            return;
        const std::vector<Record> rows = recording_.writer->TakeFinished();
        for (const Record& row : rows) {
            view_.OnRecord(row);
            if (options_.live)
                options_.live->AddRow(row.startedAt, RecordJson(row));
        }
        if (hooks_)
            hooks_->RowsFinished(rows);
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
        view_.SetFooter(Totals());
    }


    // `cut`: the operator stopped the station; these units were cut short.
    int End(int exitCode, const std::vector<std::string>& cut)
    {
        NotifyStopping();
        WaitUntilAllLinesIdle(std::chrono::steady_clock::now() + kReleaseLimit);
        // The totals are said once, below the last frame.
        view_.SetFooter(std::string());
        view_.Finish(Interrupted() ? StoppedViews(cut) : ShowAll());
        for (const std::string& text : cut)
            view_.Say(text);
        // Rows go to the store first, then what the store holds to the central database.
        std::string unwritten;
        if (recording_.writer) {
            unwritten = DrainWriter(*recording_.writer, [this](const std::string& text) { view_.Say(text); });
            TakeFinishedRows();
            station_.TellEarlierUpgrades();
        }
        // Hooks of the last units run (the one under way to its time limit), the rest is recorded not run.
        if (hooks_) {
            hooks_->Finish(std::chrono::steady_clock::now() + options_.hooks.timeLimit + kHookGrace);
            TakeHookRuns();
        }
        std::string leftOver;
        if (forwarder_)
            leftOver = LeftOverText(forwarder_->Stop(kForwardingGrace));
        view_.Say(Totals());
        for (const std::string& text : {unwritten, leftOver})
            if (!text.empty())
                view_.Say(text);
        return exitCode;
    }

    const StationRunOptions& options_;
    UpgradeLineManager& lines_;
    ProgressView& view_;
    Forwarder* forwarder_;
    std::string forwardingProblem_;
    bool recordsWritable_ = true;
    Recording recording_;
    Station station_;
    std::optional<ScanInput> scanInput_;
    std::optional<ScanFeed> scanFeed_;
    LineViews views_;
    std::vector<PortView> shown_;
    std::optional<StationHooks> hooks_;
    ServiceReadiness readiness_;
    unsigned seen_ = 0;
    unsigned failures_ = 0;
    unsigned stopsTaken_ = 0;
    std::vector<bool> lostShown_;
    std::vector<bool> missingShown_;
};

}  // namespace

int RunStationLoop(const StationRunOptions& options, UpgradeLineManager& lines, const UpgradeList& list,
                   ProgressView& view, Recording recording, Forwarder* forwarder, StationPolicy policy)
{
    StationRun run(options, lines, list, view, std::move(recording), forwarder, std::move(policy));
    return run.Run();
}

}  // namespace upgradectl
