/*
 * Runs the configured commands when a unit starts or ends on a station line, handing them the
 * unit's facts as environment variables and a JSON document as input. An end hook wants the stored
 * row of the attempt, which may arrive before or after the end is told. The two meet through
 * recent_, holding rows not yet matched on arrival, and waiting_, holding ends without a row.
 * RunEnd then builds the facts and Queue passes the command to runner_. Report publishes finished
 * runs, and Finish comes last because it releases ends still waiting.
 */
#include "StationHooks.h"

#include <algorithm>

#include "RecordsOutput.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineManager.h"
#include "records/HookRuns.h"
#include "records/IsoTime.h"
#include "records/StablePortName.h"
#include "station/LineView.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// Rows finished lately are kept this long a while for a unit whose end is told after its row
// was taken (a failed unit whose retry never came).
constexpr std::size_t kRecentRows = 256;
// More waiting hooks than lines could ever need: a hook that keeps overrunning shows itself.
constexpr std::size_t kQueueLimit = 256;

using Facts = std::vector<std::pair<std::string, std::string>>;

// Strips the NUL padding of a fixed-width header field. For "V12" followed by five NULs the last
// other character is at index 2, so three characters are kept; a field of NULs alone gives an
// empty string.
std::string Trimmed(const std::string& field)
{
    const std::size_t end = field.find_last_not_of('\0');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

std::string TextOr(const std::optional<std::string>& text)
{
    return text.value_or("");
}

// Builds the callback that writes each hook run into the store's log. Without a store path it
// returns an empty function, so there is nothing to call. The log is held by a shared pointer
// because the callback may be copied and must keep it alive.
HookRunner::RecordRun RecorderFor(const std::string& storePath)
{
    if (storePath.empty())
        return {};
    auto log = std::make_shared<HookRunLog>(storePath);
    return [log](const HookDone& done) -> std::string {
        HookRunRow row;
        row.upgradeId = done.run.rowId;
        row.port = done.run.port;
        row.hook = done.run.hook;
        row.startedAt = FormatIsoTime(done.startedAt);
        row.outcome = HookOutcomeWord(done);
        if (done.ran) {
            row.durationMs = done.outcome.duration.count();
            // An exit status exists only if the command ended by itself; for other outcomes the
            // field stays unset.
            if (done.outcome.kind == HookOutcome::Kind::Exited)
                row.exitStatus = done.outcome.exitCode;
            row.message = done.outcome.kind == HookOutcome::Kind::CannotStart ? done.outcome.error : done.outcome.firstLine;
        } else {
            // A run that never began has no duration or exit status, only the words saying why.
            row.message = done.notRun;
        }
        try {
            log->Add(row);
        } catch (const std::exception& error) {
            // A store error is returned as text, so it does not escape into the code that runs the
            // hooks.
            return error.what();
        }
        return std::string();
    };
}

// The row's document as `records --json` has it; fields the station cannot know before the
// store has the row are null.
std::string RowDocument(const Record& row, bool stored)
{
    nlohmann::ordered_json document = RecordJson(row);
    if (!stored)
        for (const char* unknown : {"id", "station", "program", "version", "ended_at", "duration_ms"})
            document[unknown] = nullptr;
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

HookSettings HookSettingsOf(const std::vector<std::string>& onUnitStart, const std::vector<std::string>& onUnitEnd,
                            unsigned timeLimitSeconds, const std::string& storePath)
{
    HookSettings settings;
    settings.onUnitStart = onUnitStart;
    settings.onUnitEnd = onUnitEnd;
    settings.timeLimit = std::chrono::seconds(timeLimitSeconds);
    settings.storePath = storePath;
    return settings;
}

// runner_ is built from settings_.storePath, not from the parameter already moved from, so
// settings_ must be declared before runner_ in the class. units_ gets one clock per line here and
// is indexed by line number from then on.
StationHooks::StationHooks(HookSettings settings, const Station& station, UpgradeLineManager& lines,
                           const Recording& recording, void (*wake)())
    : settings_(std::move(settings)), station_(station), lines_(lines), recording_(recording),
      units_(station.Lines().size()), runner_(kQueueLimit, RecorderFor(settings_.storePath), wake)
{
}

std::string StationHooks::PortOf(int32_t line) const
{
    return StablePortName(station_.Lines()[static_cast<std::size_t>(line)].port);
}

void StationHooks::UnitStarted(int32_t line)
{
    UnitClock& unit = units_.at(static_cast<std::size_t>(line));
    // Stamped even when no start hook is set, because UnitEnded takes the start time and duration
    // from it. The steady clock measures the duration; the wall clock gives the time to show.
    unit.began = std::chrono::steady_clock::now();
    unit.startedAt = FormatIsoTime(RecordClock::now());
    if (settings_.onUnitStart.empty())
        return;
    const StationLine& state = station_.Lines()[static_cast<std::size_t>(line)];
    Record row;
    row.startedAt = unit.startedAt;
    row.port = PortOf(line);
    row.filePath = recording_.file.path;
    row.fileSha256 = recording_.file.sha256;
    row.result = "running";
    if (!state.label.empty())
        row.portLabel = state.label;
    row.unitId = state.watch.UnitId();
    row.scannedCode = state.watch.ScannedCode();
    if (recording_.job) {
        row.jobName = recording_.job->name;
        row.jobSha256 = recording_.job->sha256;
    }
    if (const auto upgradeLine = lines_.Line(line)) {
        // An empty list still counts as one entry.
        row.entryCount = std::max<int32_t>(upgradeLine->ListSize(), 1);
        if (const UpgradeBufPtr entry = upgradeLine->CurrentListEntry())
            row.softwareVersion = Trimmed(entry->Header.SoftwareVer);
    }
    Facts facts = {{"UPGRADETOOL_RESULT", "running"}, {"UPGRADETOOL_STARTED_AT", unit.startedAt}};
    Queue("on_unit_start", settings_.onUnitStart, line, row.port, &row, std::move(facts), RowDocument(row, false));
}

void StationHooks::UnitEnded(const UnitEnd& end)
{
    if (settings_.onUnitEnd.empty())
        return;
    PendingEnd pending;
    pending.end = end;
    const UnitClock& unit = units_.at(static_cast<std::size_t>(end.line));
    pending.startedAt = unit.startedAt;
    // Without a recorded start there is no duration, and the hook gets an empty value instead of a
    // meaningless number.
    if (!unit.startedAt.empty())
        pending.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   unit.began).count();
    // No row will come for this end, so the hook is queued at once with what the station itself
    // knows.
    if (!end.lastRow || !recording_.writer) {
        RunEnd(pending, nullptr);
        return;
    }
    // The row may already have finished. If not, the end waits under its row number until
    // RowsFinished brings the row or Finish gives up on it.
    const auto found = recent_.find(*end.lastRow);
    if (found != recent_.end())
        RunEnd(pending, &found->second);
    else
        waiting_[*end.lastRow] = std::move(pending);
}

void StationHooks::RowsFinished(const std::vector<Record>& rows)
{
    for (const Record& row : rows) {
        // Row number 0 cannot be matched to a unit's end, so such a row is passed over.
        if (row.writerRow == 0)
            continue;
        const auto waiting = waiting_.find(row.writerRow);
        if (waiting != waiting_.end()) {
            RunEnd(waiting->second, &row);
            waiting_.erase(waiting);
            continue;
        }
        if (settings_.onUnitEnd.empty())
            continue;
        recent_[row.writerRow] = row;
        recentOrder_.push_back(row.writerRow);
        // The oldest row goes first: when the 257th is added, the first is dropped, which keeps
        // memory bounded on a long run.
        if (recentOrder_.size() > kRecentRows) {
            recent_.erase(recentOrder_.front());
            recentOrder_.pop_front();
        }
    }
}

void StationHooks::RunEnd(const PendingEnd& pending, const Record* row)
{
    const UnitEnd& end = pending.end;
    Record known;
    // known stands in for the missing row and must live until Queue returns, since facts refers to
    // it.
    if (!row) {
        // Nothing stored: what the station knows of the unit.
        const StationLine& state = station_.Lines()[static_cast<std::size_t>(end.line)];
        known.startedAt = pending.startedAt;
        known.port = PortOf(end.line);
        known.filePath = recording_.file.path;
        known.fileSha256 = recording_.file.sha256;
        known.result = ResultName(end.result);
        if (!state.label.empty())
            known.portLabel = state.label;
        known.unitId = end.unitId;
        known.scannedCode = end.scannedCode;
        if (recording_.job) {
            known.jobName = recording_.job->name;
            known.jobSha256 = recording_.job->sha256;
        }
    }
    const Record& facts = row ? *row : known;
    // The result comes from the unit's end even when a stored row is present, and the start time
    // prefers the station's own stamp.
    Facts extra = {{"UPGRADETOOL_RESULT", ResultName(end.result)},
                   {"UPGRADETOOL_STARTED_AT", pending.startedAt.empty() ? facts.startedAt : pending.startedAt},
                   {"UPGRADETOOL_DURATION_MS", pending.durationMs ? std::to_string(*pending.durationMs) : ""}};
    Queue("on_unit_end", settings_.onUnitEnd, end.line, facts.port, &facts, std::move(extra),
          RowDocument(facts, row != nullptr));
}

void StationHooks::Queue(const char* hook, const std::vector<std::string>& argv, int32_t line, const std::string& port,
                         const Record* row, Facts facts, std::string input)
{
    const StationLine& state = station_.Lines()[static_cast<std::size_t>(line)];
    HookRun run;
    run.hook = hook;
    run.line = line;
    run.port = port;
    // A row without a positive id is not in the store yet, so the run keeps no row id and the
    // variable below is empty.
    if (row && row->id > 0)
        run.rowId = row->id;
    run.command.argv = argv;
    run.command.timeLimit = settings_.timeLimit;
    run.command.input = std::move(input);
    // Only what we set: nothing of that name from our own environment, nor the service
    // manager's socket, which is the station's to speak on.
    run.command.withheld = {"UPGRADETOOL_*", "NOTIFY_SOCKET"};
    Facts& env = run.command.environment;
    env = {{"UPGRADETOOL_SLOT", SlotName(state.label, state.port)},
           {"UPGRADETOOL_PORT", port},
           {"UPGRADETOOL_UNIT_ID", row ? TextOr(row->unitId) : ""},
           {"UPGRADETOOL_SCANNED_CODE", row ? TextOr(row->scannedCode) : ""},
           {"UPGRADETOOL_FILE_SHA256", recording_.file.sha256},
           {"UPGRADETOOL_JOB_SHA256", recording_.job ? recording_.job->sha256 : ""},
           {"UPGRADETOOL_SOFTWARE_VERSION", row ? row->softwareVersion : ""},
           {"UPGRADETOOL_ROW_ID", run.rowId ? std::to_string(*run.rowId) : ""},
           {"UPGRADETOOL_DURATION_MS", ""}};
    for (auto& [name, value] : facts) {
        // A fact replaces the default of the same name, as the duration does for an end hook, and
        // otherwise is appended. This way no name appears twice.
        const auto same = std::find_if(env.begin(), env.end(), [&name](const auto& each) { return each.first == name; });
        if (same != env.end())
            same->second = std::move(value);
        else
            env.emplace_back(std::move(name), std::move(value));
    }
    runner_.Queue(std::move(run));
}

void StationHooks::Report(LineViews& views, const std::function<void(const std::string&)>& say)
{
    for (const HookDone& done : runner_.TakeDone()) {
        const StationLine& line = station_.Lines()[static_cast<std::size_t>(done.run.line)];
        const bool wrong = HookWentWrong(done);
        // Called for good runs too, with empty text, so the view is given the state of the latest
        // run and not just the failures.
        views.SetHookProblem(done.run.line, wrong ? HookProblemText(done) : std::string());
        if (wrong)
            say(SlotName(line.label, line.port) + ": " + HookProblemText(done));
        if (!done.recordProblem.empty())
            say("upgradectl: a run of " + done.run.hook + " could not be recorded: " + done.recordProblem);
    }
}

void StationHooks::Finish(std::chrono::steady_clock::time_point deadline)
{
    // These rows never came, so their end hooks are queued without one. This must happen before
    // the runner is told to finish, or the commands would miss its last round.
    for (const auto& [writerRow, pending] : waiting_)
        RunEnd(pending, nullptr);
    waiting_.clear();
    runner_.Finish(deadline);
}

}  // namespace upgradectl
