#pragma once
// The soak's verdict: what the receivers verified set against the rows the station wrote,
// in its records store and (when it forwards) in the central table. Every verified unit has
// exactly one `ok` row; no unit has two; no `ok` row names a unit no receiver verified; every
// `interrupted` row belongs to a station run the soak killed. A verified unit whose station
// run was killed under it (an `interrupted` or `canceled` row of that run) is counted apart,
// as is one whose adapter or device server the soak pulled while it ran (its "Upgrade OK!"
// may never have reached the station): neither is lost.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "soak/SoakFaults.h"
#include "soak/SoakReceivers.h"
#include "soak/SoakStation.h"

namespace soak {

struct StoreRow {
    std::string unitId;  // empty: none read
    std::string result;
    long long pid = 0;
    bool forwarded = false;
};

struct CheckCounts {
    int unitsVerified = 0;
    int okRows = 0;
    int lost = 0;
    int doubled = 0;
    int interruptedByKill = 0;
    int cutByFault = 0;
    int unexpectedOk = 0;           // ok rows for units no receiver verified (or without an id)
    int unexplainedInterrupted = 0; // interrupted rows of runs the soak did not kill
    int unsent = 0;                 // finished rows the central table never confirmed
    std::vector<std::string> examples;  // a few of the faults found, in words
    // Verified units without an ok row that are not lost, by why (the store's verdict, which
    // the central table's check takes over: its rows carry no pid).
    std::set<std::string> killedUnder, cut;
};

// Reads every row of the store at `path`. Throws std::runtime_error with SQLite's words.
std::vector<StoreRow> ReadStore(const std::string& path);
// Reads the central table's unit ids and results. Throws what the database client throws.
std::vector<StoreRow> ReadCentral(const std::string& url);

// `store` null: `rows` are the store's (pids, interrupted rows and forwarding are checked
// too); else they are the central table's, and `store` is the store's verdict.
CheckCounts Check(const std::vector<StoreRow>& rows, const CheckCounts* store, const std::vector<UnitOutcome>& units,
                  const std::vector<StationRun>& runs, const std::vector<FaultEvent>& faults,
                  const std::vector<SoakPort>& ports);

}  // namespace soak
