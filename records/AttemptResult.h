#pragma once
// How an upgrade attempt ended, as the `result` column spells it. Other systems read these
// words; never rename one.
#include <optional>
#include <string>
#include <vector>

namespace KelmorToolSet {

enum class AttemptResult {
    Running,      // begun, not yet finished (or its writer was killed and nobody has looked yet)
    Ok,           // the receiver reported "Upgrade OK!"
    Failed,       // the receiver reported "Upgrade Failure!"
    Canceled,     // the operator stopped it
    PortLost,     // the port went away during the attempt (adapter unplugged)
    Timeout,      // the receiver stopped answering
    Interrupted,  // its writer ended without finishing the row (killed, crashed, power cut)
    Incomplete,   // a package entry the unit never took: another unit came to the port first
};

// What became of a unit, counted the same way by the station, the report, the summary and
// fixture health. Failed: the unit was served and did not finish on its own account (its
// receiver reported "Upgrade Failure!" or stopped answering: `failed`, `timeout`); these say
// something about the unit or its fixture. Other: the PC's side or the operator cut it
// (`canceled`, `port-lost`, `interrupted`, `incomplete`, `running`); these say nothing about
// the fixture.
enum class UnitOutcome { Ok, Failed, Other };
UnitOutcome OutcomeOf(AttemptResult result);
// The same for a `result` word; a word this version does not know counts as Other.
UnitOutcome OutcomeOfName(const std::string& result);
// The stored words whose results come to `outcome` ("failed", "timeout" for Failed), for a
// question that counts in SQL what OutcomeOf counts here.
std::vector<std::string> ResultNamesOf(UnitOutcome outcome);

// "running", "ok", "failed", "canceled", "port-lost", "timeout", "interrupted", "incomplete".
const char* ResultName(AttemptResult result);
// The result a word names, and "fail" (the simulated receiver's word) for Failed, so that
// a filter takes the word a person has just used; empty for any other text.
std::optional<AttemptResult> ResultFromName(const std::string& name);

}  // namespace KelmorToolSet
