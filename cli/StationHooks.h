#pragma once
// upgradectl station's hooks: the job's commands for a unit's start and end, given the
// unit's facts in UPGRADETOOL_* variables and its row (as `records --json` prints it) on
// standard input, run on HookRunner's thread and written to the store's `hook_runs`.
//
// A unit's end waits for its row to be written, so that the hook is handed the stored row and
// its id; a unit that has no row (nothing recorded) is handed at once what the station knows.
// Used on the station loop's thread only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/RecordTypes.h"
#include "station/HookRunner.h"
#include "station/LineView.h"
#include "station/Recording.h"
#include "station/Station.h"

namespace KelmorToolSet {
class UpgradeLineManager;
}

namespace upgradectl {

struct HookSettings {
    std::vector<std::string> onUnitStart;  // empty: none
    std::vector<std::string> onUnitEnd;    // empty: none
    std::chrono::milliseconds timeLimit{10000};
    std::string storePath;                 // where each run is recorded; empty: nowhere
};

class StationHooks {
public:
    // `station`, `lines` and `recording` outlive the hooks; `wake` is called on the runner's
    // thread when a run has ended (TakeDone).
    StationHooks(HookSettings settings, const KelmorToolSet::Station& station, KelmorToolSet::UpgradeLineManager& lines,
                 const KelmorToolSet::Recording& recording, void (*wake)());

    void UnitStarted(int32_t line);
    void UnitEnded(const KelmorToolSet::UnitEnd& end);
    // Rows the writer finished (RecordWriter::TakeFinished): ends waiting for them run now.
    void RowsFinished(const std::vector<KelmorToolSet::Record>& rows);
    // What the hooks did since the last call: one that went wrong is said (`say`) and stands on
    // its line in `views` until one runs well there again.
    void Report(KelmorToolSet::LineViews& views, const std::function<void(const std::string&)>& say);
    // The station ends: ends still waiting for a row run without it, and the runner is given
    // until `deadline` for what is queued.
    void Finish(std::chrono::steady_clock::time_point deadline);

private:
    struct PendingEnd {
        KelmorToolSet::UnitEnd end;
        std::string startedAt;
        std::optional<int64_t> durationMs;
    };
    struct UnitClock {
        std::string startedAt;  // FormatIsoTime form
        std::chrono::steady_clock::time_point began{};
    };

    void RunEnd(const PendingEnd& pending, const KelmorToolSet::Record* row);
    void Queue(const char* hook, const std::vector<std::string>& argv, int32_t line, const std::string& port,
               const KelmorToolSet::Record* row, std::vector<std::pair<std::string, std::string>> facts,
               std::string input);
    std::string PortOf(int32_t line) const;

    HookSettings settings_;
    const KelmorToolSet::Station& station_;
    KelmorToolSet::UpgradeLineManager& lines_;
    const KelmorToolSet::Recording& recording_;
    std::vector<UnitClock> units_;
    std::map<int64_t, PendingEnd> waiting_;            // by the row's writer number
    std::map<int64_t, KelmorToolSet::Record> recent_;  // rows finished lately, by writer number
    std::deque<int64_t> recentOrder_;
    KelmorToolSet::HookRunner runner_;
};

// The hook settings a job gives; the store's path for the record.
HookSettings HookSettingsOf(const std::vector<std::string>& onUnitStart, const std::vector<std::string>& onUnitEnd,
                            unsigned timeLimitSeconds, const std::string& storePath);

}  // namespace upgradectl
