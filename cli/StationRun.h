#pragma once
// upgradectl station's loop: the lines' events into the station, what the station tells its
// listener into words and rows, Ctrl-C as the operator means it (the first lets the units
// under way finish, a second stops them now; a termination request stops them now), the job's
// hooks, the service manager told once the station serves, and the records and forwarding at
// the end. Runs on the thread that calls Run.
#include <memory>

#include "ProgressView.h"
#include "StationHooks.h"
#include "central/Forwarder.h"
#include "station/Recording.h"
#include "station/Station.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {
class LineServer;
class LiveLog;
class UpgradeLineManager;
}

namespace upgradectl {

struct StationRunOptions {
    unsigned units = 0;  // stop after this many unit results; 0: until Ctrl-C
    bool scan = false;   // codes for the next units come on standard input
    // The line as served to browsers: every view, unit end and row goes into `live` (both may
    // be null; they outlive the loop), and what `server` notes is said.
    KelmorToolSet::LiveLog* live = nullptr;
    KelmorToolSet::LineServer* server = nullptr;
    HookSettings hooks;  // the job's commands as units start and end
};

// Serves until `options.units` results or the operator's stop; the exit code: 0 when every
// unit ended ok, 1 when one did not, 130 after Ctrl-C or a termination request.
int RunStationLoop(const StationRunOptions& options, KelmorToolSet::UpgradeLineManager& lines,
                   const KelmorToolSet::UpgradeList& list, ProgressView& view, KelmorToolSet::Recording recording,
                   KelmorToolSet::Forwarder* forwarder, KelmorToolSet::StationPolicy policy);

}  // namespace upgradectl
