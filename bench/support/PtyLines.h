#pragma once
// Lines over pseudo-terminal pairs for the benchmarks: line i runs on pair i, whose master
// end the bench (or a simulated receiver) plays as the receiver. Installs its line manager
// as the process's; the destructor disconnects every line and waits until all are idle.
// Used from the bench's main thread.
#include <memory>
#include <string>
#include <vector>

#include "engine/UpgradeLine.h"
#include "support/PtyPair.h"

namespace bench {

// Just the pairs, for a bench whose engine runs in another process.
std::vector<std::unique_ptr<testsupport::PtyPair>> MakePtyPairs(int count);
std::vector<std::string> PathsOf(const std::vector<std::unique_ptr<testsupport::PtyPair>>& pairs);

class PtyLines {
public:
    // Throws std::runtime_error when the pairs cannot be made or the manager installed.
    explicit PtyLines(int count);
    ~PtyLines();
    PtyLines(const PtyLines&) = delete;
    PtyLines& operator=(const PtyLines&) = delete;

    int Count() const { return static_cast<int>(pairs_.size()); }
    int ReceiverFd(int line) const { return pairs_.at(static_cast<std::size_t>(line))->master(); }
    KelmorToolSet::UpgradeLine& Line(int line);

    // Offers the list on every line and waits until each has taken it (EventReady).
    void StartListEverywhere(const KelmorToolSet::UpgradeList& list);
    // Connects every line with nothing offered and waits for EventConnected on each.
    void ConnectEverywhere();
    void DisconnectAll();

private:
    std::vector<std::unique_ptr<testsupport::PtyPair>> pairs_;
};

}  // namespace bench
