#pragma once
// How an upgrade attempt ended, as the `result` column spells it. Other systems read these
// words; never rename one.
#include <optional>
#include <string>

namespace KelmorToolSet {

enum class AttemptResult {
    Running,      // begun, not yet finished (or its writer was killed and nobody has looked yet)
    Ok,           // the receiver reported "Upgrade OK!"
    Failed,       // the receiver reported "Upgrade Failure!"
    Canceled,     // the operator stopped it
    PortLost,     // the port went away during the attempt (adapter unplugged)
    Timeout,      // the receiver stopped answering
    Interrupted,  // its writer ended without finishing the row (killed, crashed, power cut)
};

// "running", "ok", "failed", "canceled", "port-lost", "timeout", "interrupted".
const char* ResultName(AttemptResult result);
// The result a word names, and "fail" (the simulated receiver's word) for Failed, so that
// a filter takes the word a person has just used; empty for any other text.
std::optional<AttemptResult> ResultFromName(const std::string& name);

}  // namespace KelmorToolSet
