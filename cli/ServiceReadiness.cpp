/*
 * Turns the state of the station's ports and records store into at most one ready notice, preceded
 * by status lines sent only when their wording changes.
 */
#include "ServiceReadiness.h"

#include "RecordsOption.h"
#include "ServiceNotify.h"
#include "StationView.h"
#include "records/RecordWriter.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// Why the station does not serve every port yet; empty once it does.
std::string NotReadyBecause(const Station& station, const RecordWriter* writer)
{
    std::string waiting;
    for (const StationLine& line : station.Lines())
        if (!line.opened)
            waiting += (waiting.empty() ? "" : ", ") + Shown(line);
    if (!waiting.empty())
        return "waiting for ports to open: " + waiting;
    // Reached only once each port has opened, so a port problem hides a store problem. A null
    // writer skips the check.
    if (writer && !writer->Status().writable)
        return RecordsStateText(writer->Status());
    return std::string();
}

}  // namespace

void ServiceReadiness::Look(const Station& station, const RecordWriter* writer)
{
    // Ready is said once; a port or store failing later changes nothing here.
    if (readySaid_ || !ServiceManagerListens())
        return;
    const std::string status = NotReadyBecause(station, writer);
    if (status.empty()) {
        readySaid_ = true;
        NotifyReady("serving " + std::to_string(station.Lines().size()) + " ports");
    } else if (status != statusSaid_) {
        statusSaid_ = status;
        NotifyStatus(status);
    }
}

}  // namespace upgradectl
