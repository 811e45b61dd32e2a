/*
 * Turns a finished SoakSummary into a verdict, a JSON document and a text table. Passed alone
 * decides the verdict, and both printers call it, so the two outputs cannot disagree. The small
 * helpers above it add up figures that the verdict and the printers share. Nothing here changes
 * the summary or keeps state between calls.
 */
#include "soak/SoakReport.h"

#include <nlohmann/json.hpp>

namespace soak {

namespace {

// Keys in the order written: the verdict first, the details after.
using json = nlohmann::ordered_json;

// Adds the store's and the central table's figures, taking 0 for a soak without a central table: 1
// in the store and 2 in the central table give 3.
int Lost(const SoakSummary& s)
{
    return s.local.lost + (s.central ? s.central->lost : 0);
}

int Doubled(const SoakSummary& s)
{
    return s.local.doubled + (s.central ? s.central->doubled : 0);
}

// Counts what the receivers reported, not rows: each comparison adds 1 or 0.
int Count(const SoakSummary& s, UnitEnd end)
{
    int count = 0;
    for (const UnitOutcome& unit : s.units)
        count += unit.end == end;
    return count;
}

// One block of row counts for either table. `local` adds the unexplained interrupted rows, which
// are reported for the store only; `forwarding` matters only together with it, since unsent rows
// mean something only when the store has somewhere to send them.
json Counts(const CheckCounts& c, bool local, bool forwarding)
{
    json block = {{"ok_rows", c.okRows},
                  {"lost", c.lost},
                  {"doubled", c.doubled},
                  {"interrupted_by_kill", c.interruptedByKill},
                  {"cut_by_fault", c.cutByFault},
                  {"unexpected_ok", c.unexpectedOk}};
    if (local) {
        block["unexplained_interrupted"] = c.unexplainedInterrupted;
        if (forwarding)
            block["unsent"] = c.unsent;
    }
    block["examples"] = c.examples;
    return block;
}

}  // namespace

// Every condition must hold. At least one verified unit is required because a soak in which no
// unit got through would have nothing to lose and would otherwise pass with zeros.
bool Passed(const SoakSummary& s)
{
    // Without a central table, unsent rows do not count against the soak.
    const bool centralClean = !s.central || (s.central->unexpectedOk == 0 && s.local.unsent == 0);
    return Lost(s) == 0 && Doubled(s) == 0 && s.local.unexpectedOk == 0 && s.local.unexplainedInterrupted == 0 &&
           centralClean && s.endedByItself == 0 && s.faultProblems.empty() && s.local.unitsVerified > 0;
}

void PrintJson(const SoakSummary& s, std::FILE* out)
{
    json doc;
    doc["passed"] = Passed(s);
    doc["seed"] = s.seed;
    doc["minutes"] = s.minutes;
    doc["ports"] = s.ports.size();
    doc["central"] = s.central.has_value();
    doc["units_verified"] = s.local.unitsVerified;
    doc["units_failed_on_purpose"] = Count(s, UnitEnd::FailedOnPurpose);
    doc["units_not_served"] = Count(s, UnitEnd::NotServed);
    doc["units_broken"] = Count(s, UnitEnd::Broken);
    doc["lost"] = Lost(s);
    doc["doubled"] = Doubled(s);
    doc["interrupted_by_kill"] = s.local.interruptedByKill;
    doc["cut_by_fault"] = s.local.cutByFault;
    doc["unexpected_ok"] = s.local.unexpectedOk + (s.central ? s.central->unexpectedOk : 0);
    doc["unexplained_interrupted"] = s.local.unexplainedInterrupted;
    // A zero running time gives 0 instead of a division by zero; 120 units in 0.5 hours give 240.
    doc["units_per_hour"] = s.hours > 0 ? s.local.unitsVerified / s.hours : 0.0;
    doc["faults"] = s.faults;
    doc["fault_problems"] = s.faultProblems;
    // When each fault came and how long it lasted, in seconds from the receivers' start.
    json log = json::array();
    for (const FaultEvent& event : s.faultEvents) {
        // A fault that began 90 s after the receivers and lasted 20 s is logged with at_s 90 and
        // for_s 20.
        json entry = {{"kind", event.kind},
                      {"at_s", std::chrono::duration<double>(event.began - s.begun).count()},
                      {"for_s", std::chrono::duration<double>(event.ended - event.began).count()}};
        // A negative port marks a fault tied to no port, and its entry has no "port" key. An index
        // past the last port makes at() throw.
        if (event.port >= 0)
            entry["port"] = s.ports.at(static_cast<std::size_t>(event.port)).label;
        log.push_back(entry);
    }
    doc["fault_log"] = log;
    doc["station"] = {{"runs", s.stationRuns},
                      {"restarts_sampled", s.restartsSampled},
                      {"ended_by_itself", s.endedByItself},
                      {"last_exit", s.stationExit}};
    doc["store"] = Counts(s.local, true, s.central.has_value());
    // Null keeps the key in the document when there is no central table.
    doc["central_table"] = s.central ? Counts(*s.central, false, true) : json(nullptr);
    json shares = json::array();
    for (std::size_t i = 0; i < s.ports.size(); ++i) {
        int verified = 0;
        // A unit's port is an index into s.ports, so it is compared with i and not with a label.
        for (const UnitOutcome& unit : s.units)
            verified += unit.port == static_cast<int>(i) && unit.end == UnitEnd::Verified;
        // The cast keeps the division from being done in integers: 30 of 120 verified units give
        // 0.25, not 0.
        shares.push_back({{"port", s.ports[i].label},
                          {"via", s.ports[i].viaSer2net ? "ser2net" : "pty"},
                          {"units_verified", verified},
                          {"share", s.local.unitsVerified > 0 ? static_cast<double>(verified) / s.local.unitsVerified
                                                               : 0.0}});
    }
    doc["port_share"] = shares;
    // Made an object at once, so that it prints as {} and not null when there are no resources.
    json resources = json::object();
    for (const auto& [name, f] : s.resources)
        resources[name] = {{"samples", f.samples},
                           {"start", f.start},
                           {"end", f.end},
                           {"max", f.max},
                           {"slope_per_hour", f.slopePerHour}};
    doc["resources"] = resources;
    std::fprintf(out, "%s\n", doc.dump(2).c_str());
    // Pushes the document out of the stream's buffer before the caller goes on to other output.
    std::fflush(out);
}

void PrintTable(const SoakSummary& s, std::FILE* out)
{
    std::fprintf(out, "\nsoak, seed %u: %d units verified in %.2f h (%.0f per hour), %d failed on purpose, %d not "
                      "served, %d cut short\n",
                 s.seed, s.local.unitsVerified, s.hours, s.hours > 0 ? s.local.unitsVerified / s.hours : 0.0,
                 Count(s, UnitEnd::FailedOnPurpose), Count(s, UnitEnd::NotServed), Count(s, UnitEnd::Broken));
    // The column widths here are repeated in the store and central rows below; change them
    // together or the table no longer lines up.
    std::fprintf(out, "  %-10s %6s %8s %8s %12s %8s %10s\n", "rows", "lost", "doubled", "killed", "cut by fault",
                 "stray ok", "stray intr");
    std::fprintf(out, "  %-10s %6d %8d %8d %12d %8d %10d\n", "store", s.local.lost, s.local.doubled,
                 s.local.interruptedByKill, s.local.cutByFault, s.local.unexpectedOk, s.local.unexplainedInterrupted);
    // The last column is a dash because unexplained interrupted rows are judged for the store
    // only.
    if (s.central)
        std::fprintf(out, "  %-10s %6d %8d %8d %12d %8d %10s\n", "central", s.central->lost, s.central->doubled,
                     s.central->interruptedByKill, s.central->cutByFault, s.central->unexpectedOk, "-");
    std::string faults;
    // The separator goes before each entry but the first, as in "a 2, b 1".
    for (const auto& [kind, count] : s.faults)
        faults += (faults.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    std::fprintf(out, "  faults: %s\n", faults.c_str());
    for (const std::string& problem : s.faultProblems)
        std::fprintf(out, "  fault not undone: %s\n", problem.c_str());
    std::fprintf(out, "  station: %d runs, %d ended by itself\n", s.stationRuns, s.endedByItself);
    for (const auto& [name, f] : s.resources)
        std::fprintf(out, "  %-10s start %12.0f end %12.0f max %12.0f slope %+12.1f/h\n", name.c_str(), f.start, f.end,
                     f.max, f.slopePerHour);
    for (const std::string& example : s.local.examples)
        std::fprintf(out, "  store: %s\n", example.c_str());
    if (s.central)
        for (const std::string& example : s.central->examples)
            std::fprintf(out, "  central: %s\n", example.c_str());
    std::fprintf(out, "  %s\n", Passed(s) ? "PASSED: nothing lost or doubled" : "FAILED");
}

}  // namespace soak
