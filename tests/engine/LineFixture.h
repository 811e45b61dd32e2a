#pragma once
// A fresh line manager over real pseudo-terminal pairs for each test: line i runs on pair i,
// whose master end the test drives as the receiver. Tear-down disconnects every line and
// waits until all are idle, so the next test can install its own manager.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EventLog.h"
#include "ReceiverEnd.h"
#include "engine/UpgradeLine.h"
#include "support/PtyPair.h"

namespace enginetest {

class LineFixture : public ::testing::Test {
protected:
    // Makes `count` pairs and installs a manager with one line per pair.
    void UseLines(std::size_t count);
    // Installs a manager over these exact port paths (pairs made before stay alive).
    void UsePorts(const std::vector<std::string>& paths);
    void TearDown() override;

    KelmorToolSet::UpgradeLine& Line(int32_t line);
    ReceiverEnd& Receiver(int32_t line) { return *receivers_.at(static_cast<std::size_t>(line)); }
    testsupport::PtyPair& Pair(int32_t line) { return *pairs_.at(static_cast<std::size_t>(line)); }
    EventLog& Log() { return EventLog::Instance(); }

    // Connects the line and waits for EventConnected.
    void Connect(int32_t line);
    // Starts the list on the line and waits for EventReady.
    void StartList(int32_t line, const KelmorToolSet::UpgradeList& list);
    // Waits until every line of the manager is idle; false at the deadline.
    static bool WaitAllIdle();

private:
    std::vector<std::unique_ptr<testsupport::PtyPair>> pairs_;
    std::vector<std::unique_ptr<ReceiverEnd>> receivers_;
};

}  // namespace enginetest
