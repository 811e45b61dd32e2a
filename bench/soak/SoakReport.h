#pragma once
// What a soak found, as one JSON document (standard output) and a short table for a person
// (standard error), and whether it passed: nothing lost, nothing doubled, no ok row nobody
// verified, no interrupted row nobody explains, the central table caught up.
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "soak/SoakChecks.h"
#include "soak/SoakLines.h"
#include "soak/SoakReceivers.h"
#include "soak/SoakSampler.h"

namespace soak {

struct SoakSummary {
    unsigned seed = 0;
    double minutes = 0;
    double hours = 0;  // how long the receivers ran
    std::vector<SoakPort> ports;
    std::vector<UnitOutcome> units;
    CheckCounts local;
    std::optional<CheckCounts> central;
    std::map<std::string, int> faults;
    std::vector<FaultEvent> faultEvents;
    std::chrono::steady_clock::time_point begun;  // when the receivers started
    std::vector<std::string> faultProblems;
    int stationRuns = 0;
    int restartsSampled = 0;
    int endedByItself = 0;
    int stationExit = 0;
    std::map<std::string, ResourceFigures> resources;
};

bool Passed(const SoakSummary& summary);
void PrintJson(const SoakSummary& summary, std::FILE* out);
void PrintTable(const SoakSummary& summary, std::FILE* out);

}  // namespace soak
