#pragma once
// The receivers: on every port, unit after unit, a fresh receiver-sim per unit greeting with
// an id of its own ("Serial: P03-000123"), unpaced, with just the quiet gap the station's
// re-arm rule needs between units. One unit in `failEvery` (on average) is told to report a
// failure. What each receiver said about its unit is kept by unit id.
// Start and Finish are called from the main thread; each port has a thread of its own.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "soak/SoakLines.h"

namespace soak {

enum class UnitEnd {
    Verified,        // the receiver took the whole file, checked it and said "Upgrade OK!"
    FailedOnPurpose, // took the whole file and said "Upgrade Failure!" as told
    NotServed,       // nobody answered its request (the port was not armed, or not there)
    Broken,          // anything else: cut short, a bad block, killed at its deadline
};

const char* UnitEndName(UnitEnd end);

struct UnitOutcome {
    std::string unitId;
    int port = 0;
    UnitEnd end = UnitEnd::Broken;
    std::chrono::steady_clock::time_point began, ended;
};

struct ReceiverSetup {
    std::string receiverSim;  // the program's path
    std::string image;        // the file the station sends, for --expect
    std::string folder;       // for the receivers' output files
    unsigned seed = 1;
    int failEvery = 25;
};

class SoakReceivers {
public:
    SoakReceivers(ReceiverSetup setup, std::vector<SoakPort> ports);
    ~SoakReceivers();

    void Start();
    // No unit is started any more; each port finishes the unit it has (within its deadline).
    void Finish();
    std::vector<UnitOutcome> Outcomes() const;
    // The id pattern the station reads the units' ids with.
    static const char* UnitIdPattern();

private:
    void RunPort(int port);
    UnitOutcome RunUnit(int port, int number, bool failOnPurpose);
    void Record(const UnitOutcome& outcome);

    ReceiverSetup setup_;
    std::vector<SoakPort> ports_;
    std::vector<std::thread> threads_;
    std::atomic<bool> finishing_{false};
    mutable std::mutex mutex_;
    std::vector<UnitOutcome> outcomes_;
};

}  // namespace soak
