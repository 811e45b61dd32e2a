/*
 * Maps attempt results to their stored words and back, and sorts them into the three outcomes.
 * ResultName's switch is the one place where the words are spelled: reading a word and listing an
 * outcome's words both run kAll through it, so the directions cannot drift apart.
 */
#include "AttemptResult.h"

namespace KelmorToolSet {

namespace {

// Must hold each enumerator: one left out would still be written by ResultName, but ResultFromName
// would not read it back and ResultNamesOf would omit it.
constexpr AttemptResult kAll[] = {AttemptResult::Running,  AttemptResult::Ok,      AttemptResult::Failed,
                                  AttemptResult::Canceled, AttemptResult::PortLost, AttemptResult::Timeout,
                                  AttemptResult::Interrupted, AttemptResult::Incomplete};

}  // namespace

const char* ResultName(AttemptResult result)
{
    switch (result) {
    case AttemptResult::Running: return "running";
    case AttemptResult::Ok: return "ok";
    case AttemptResult::Failed: return "failed";
    case AttemptResult::Canceled: return "canceled";
    case AttemptResult::PortLost: return "port-lost";
    case AttemptResult::Timeout: return "timeout";
    case AttemptResult::Interrupted: return "interrupted";
    case AttemptResult::Incomplete: return "incomplete";
    }
    // Reached only by a value outside the enumerators, as a cast could make.
    return "running";
}

std::optional<AttemptResult> ResultFromName(const std::string& name)
{
    // Only read, never stored: rows always say "failed".
    if (name == "fail")
        return AttemptResult::Failed;
    for (AttemptResult result : kAll)
        if (name == ResultName(result))
            return result;
    return std::nullopt;
}

UnitOutcome OutcomeOf(AttemptResult result)
{
    switch (result) {
    case AttemptResult::Ok: return UnitOutcome::Ok;
    case AttemptResult::Failed:
    case AttemptResult::Timeout: return UnitOutcome::Failed;
    // An enumerator added later lands here, and so counts as Other until it gets a case.
    default: return UnitOutcome::Other;
    }
}

UnitOutcome OutcomeOfName(const std::string& result)
{
    // "fail" is only ever typed, never stored: a stored word is taken as it stands.
    if (result == "fail")
        return UnitOutcome::Other;
    const std::optional<AttemptResult> known = ResultFromName(result);
    return known ? OutcomeOf(*known) : UnitOutcome::Other;
}

std::vector<std::string> ResultNamesOf(UnitOutcome outcome)
{
    std::vector<std::string> names;
    // Asks OutcomeOf about each result, so SQL counts follow its grouping; the words come in
    // kAll's order.
    for (AttemptResult result : kAll)
        if (OutcomeOf(result) == outcome)
            names.emplace_back(ResultName(result));
    return names;
}

}  // namespace KelmorToolSet
