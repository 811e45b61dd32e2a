#pragma once
// Faults thrown at the station on a seeded random schedule: an adapter pulled and plugged
// back, ser2net restarted, PostgreSQL restarted, the station killed (SIGKILL or SIGTERM) and
// started again, and a long read transaction held on the records store as a report or an
// export would. Every fault is undone before the next (the long read runs beside the others).
// Each fault's time and port are kept, so that a unit cut by one can be told from a lost one.
// Start and Finish from the main thread; the schedule runs on a thread of its own.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "soak/SoakLines.h"
#include "soak/SoakStation.h"

namespace testsupport {
class PgCluster;
}

namespace soak {

struct FaultEvent {
    std::string kind;
    int port = -1;  // -1: not one port's
    std::chrono::steady_clock::time_point began, ended;
};

class SoakFaults {
public:
    // `cluster` may be null (no central database). Everything given outlives this object.
    SoakFaults(unsigned seed, SoakLines& lines, SoakStation& station, testsupport::PgCluster* cluster,
               std::string storePath);
    ~SoakFaults();

    void Start();
    // Stops the schedule: the fault under way is undone, the long read let go.
    void Finish();
    std::map<std::string, int> Counts() const;
    std::vector<FaultEvent> Events() const;
    // Faults whose undoing failed, in words.
    std::vector<std::string> Problems() const;
    // Every fault kind this soak can throw.
    std::vector<std::string> Kinds() const;

private:
    void Run();
    void Throw(const std::string& kind);
    void HoldLongRead(std::chrono::milliseconds hold);
    void Note(FaultEvent event);
    void Pause(std::chrono::milliseconds length);
    std::chrono::milliseconds Between(int lowMs, int highMs);

    std::mt19937 random_;
    SoakLines& lines_;
    SoakStation& station_;
    testsupport::PgCluster* cluster_;
    std::string storePath_;
    std::atomic<bool> finishing_{false};
    std::atomic<bool> reading_{false};
    std::thread thread_, reader_;
    mutable std::mutex mutex_;
    std::vector<FaultEvent> events_;
    std::vector<std::string> problems_;
};

}  // namespace soak
