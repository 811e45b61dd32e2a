#pragma once
// A station's lines in memory, for operator flows on a fake clock: the engine's own lines and
// threads, each port's far end a receiver the test plays, events stamped on the test's clock
// and handed to the station when the test lets things settle. A shift of units runs in
// milliseconds. One rig at a time in a process: it installs its lines as the process's.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "MemoryLineManager.h"
#include "ReceiverPort.h"
#include "upgradefile/UpgradeBuf_ID.h"
#include "upgradefile/UpgradeList.h"

namespace KelmorToolSet {
class Station;
}

namespace testsupport {

class StationRig {
public:
    // One line per port name ("LABEL=PORT" gives it a label).
    explicit StationRig(const std::vector<std::string>& ports);
    // Waits for every line's thread to end (stop the station first) and lets the lines go.
    ~StationRig();
    StationRig(const StationRig&) = delete;
    StationRig& operator=(const StationRig&) = delete;

    FakeClock& Clock() { return clock_; }
    MemoryLineManager& Lines() { return *lines_; }
    ReceiverPort& Port(int32_t line) { return *ports_.at(static_cast<std::size_t>(line)); }
    // The callback for the station's lines: stamps the event on the rig's clock and queues it.
    static void QueueEvent(int32_t line, int32_t code, int32_t value);

    // Lets every line's thread take what its receiver sent and what the station asked of it,
    // and hands the events raised meanwhile to `station`, until nothing more happens.
    void Settle(KelmorToolSet::Station& station);
    // Moves the clock on by `span` in steps of the front end's check period, settling and
    // ticking the station at each step, as the front end's timer would.
    void Pass(KelmorToolSet::Station& station, std::chrono::milliseconds span);

private:
    // Until the line's thread has taken everything and come round its loop again, or has ended.
    void WaitForThread(int32_t line);

    FakeClock clock_;
    std::shared_ptr<MemoryLineManager> lines_;
    std::vector<std::shared_ptr<ReceiverPort>> ports_;
};

// An upgrade file in memory: entries of `payloadSize` bytes each, distinct per entry, with
// software versions "V1", "V2", ...
KelmorToolSet::UpgradeList TestList(std::size_t entries, std::size_t payloadSize = 512);

// The receiver on one port, as the test plays it: each step puts its bytes on the line and
// settles the station.
class TestReceiver {
public:
    TestReceiver(StationRig& rig, KelmorToolSet::Station& station, int32_t line, const KelmorToolSet::UpgradeList& list);

    void Print(const std::string& text);
    // Asks for the header; the index of the list entry the PC answered with, -1 for none.
    int Ask();
    // Asks for every block of `entry` and writes its flash.
    void TakeEntry(int entry);
    void ReportOk();
    // Prints `reason` on a line of its own, then reports the failure.
    void ReportFailure(const std::string& reason = "Flash write error");
    // Greets with `greeting` (unless empty), then asks for and takes every entry it is given,
    // reporting ok on each (or, with `fails`, a failure on the first). The entries answered,
    // in order.
    std::vector<int> Upgrade(const std::string& greeting, bool fails = false);
    // Takes entry after entry until the line stops answering: a unit already part way.
    std::vector<int> TakeRest();

private:
    void Frame(uint8_t type, const KelmorToolSet::ByteBuffer& payload);

    StationRig& rig_;
    KelmorToolSet::Station& station_;
    int32_t line_;
    const KelmorToolSet::UpgradeList& list_;
};

}  // namespace testsupport
