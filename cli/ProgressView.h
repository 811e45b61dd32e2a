#pragma once
// How upgradectl shows the lines' progress: live rows on a terminal, fitted to its width;
// one plain line in words when something changes otherwise; or one JSON object per event.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KelmorToolSet {
struct Record;
}

namespace upgradectl {

enum class ViewMode { Bars, Lines, Json };

// What the unit on a port is doing, for the percentage plain lines give.
enum class PortActivity { Other, Sending, Writing };

struct PortView {
    std::string port;
    std::string label;         // the fixture slot the port is labelled with; empty: none
    std::string unitId;        // what the unit on it said it is; empty: not known
    std::string waitingCode;   // a code scanned for the next unit on it; empty: none
    uint32_t progress = 0;     // 0..120: the transfer covers 10..110, the receiver's writing 100..120
    unsigned percent = 0;      // the whole unit, sending and writing as one: 0..100, never back within a unit
    PortActivity activity = PortActivity::Other;
    unsigned activityPercent = 0;  // how far the sending, or the flash write, is alone
    std::string state;         // the last thing that happened, in words (a failure with its reason)
    std::string shortState;    // the same in few words, for a narrow row; empty: state
    std::string timeLeft;      // "1:05 left"; empty: not known
    std::string rate;          // "12.3 kB/s" while sending
    std::string counts;        // units on the port: "OK 3, failed 1"; empty: not counted
    bool finished = false;
    bool failed = false;       // the unit failed; shown so until the next unit starts
};

class ProgressView {
public:
    virtual ~ProgressView() = default;
    // One event of one line; `ports` holds every line's view after the event was applied.
    virtual void OnEvent(const std::vector<PortView>& ports, int line, int32_t code, int32_t value) = 0;
    // The rows as they are now, with no event (a tick): live rows catch up, nothing is printed
    // otherwise.
    virtual void Refresh(const std::vector<PortView>&) {}
    // A message that is not an event (a summary line, a warning).
    virtual void Say(const std::string& text) = 0;
    // The last frame; what is said after it goes below.
    virtual void Finish(const std::vector<PortView>& ports) = 0;
    // The unit on `line` said who it is (ports[line].unitId).
    virtual void OnUnitId(const std::vector<PortView>& ports, int line) = 0;
    // A finished row of the records store.
    virtual void OnRecord(const KelmorToolSet::Record& record) = 0;
    // The fixture of the port on `line` is to be checked (`check`: `failedInRow` units failed
    // in a row on it), or no longer is (a unit on it succeeded).
    virtual void OnFixture(const std::vector<PortView>& ports, int line, bool check, unsigned failedInRow) = 0;
    // A line under the bars (a station's totals); only the bars show it.
    virtual void SetFooter(const std::string&) {}
};

// How a port is named to the operator: by its label when it has one.
std::string ShownName(const PortView& port);

std::unique_ptr<ProgressView> MakeProgressView(ViewMode mode);
// Bars when standard output is a terminal, plain lines otherwise; Json when asked.
ViewMode ChooseViewMode(bool json);

}  // namespace upgradectl
