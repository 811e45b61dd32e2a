#pragma once
// The simulated receiver's boot loader: the receiver's side of the upgrade conversation
// on an already open serial line (a pty end or a raw device). It asks for the header,
// fetches the payload block by block, checks every CRC, reports write progress and a
// result text, and never waits without bound. Run() and RunUpgrade() are called on one
// thread; Stop() from any thread or a signal handler.
#include <atomic>
#include <functional>
#include <string>

#include "BlockPlan.h"
#include "SerialLine.h"
#include "SimOptions.h"
#include "SimResult.h"
#include "engine/FrameCodec.h"

namespace sim {

class ReceiverSim {
public:
    // Receives one line of commentary per step worth telling a person about; on the run's thread.
    using NoteSink = std::function<void(const std::string&)>;

    // `fd` stays the caller's and stays open; it is non-blocking while the receiver lives.
    ReceiverSim(int fd, SimOptions options, NoteSink notes = {});

    // One power cycle: power-on, transfer, result text.
    SimResult RunUpgrade();
    // options.powerCycles cycles in a row (0: until stopped or the line closes); `onCycle`
    // sees each cycle's result as it ends.
    SimRunSummary Run(const std::function<void(const SimResult&)>& onCycle = {});
    // Ends the run at its next wait (within about 100 ms) with SimEnd::Stopped.
    void Stop() { stop_.store(true); }

private:
    enum class Fetch { Verified, Failed, LineEnded };

    bool AwaitHeader(SimResult& result);
    IoStatus ReadFrame(SerialLine::Clock::time_point deadline, KelmorToolSet::FrameMessage& frame, bool& valid);
    bool AcceptHeader(const KelmorToolSet::FrameMessage& frame, SimResult& result);
    bool TransferPayload(SimResult& result);
    Fetch FetchBlock(const Block& block, KelmorToolSet::ByteBuffer& answer, SimResult& result);
    void CompareWithExpected(const Block& block, const char* bytes, SimResult& result);
    void FinishUpgrade(SimResult& result);
    bool WriteFlash(int upToPercent);

    bool SendFrame(uint8_t type, const KelmorToolSet::ByteBuffer& payload);
    bool SendGreeting();
    bool SendText(const std::string& text);
    bool Send(const KelmorToolSet::ByteBuffer& bytes);
    void EndOn(IoStatus status);
    void Fail(SimResult& result, const std::string& why);
    void Note(const std::string& text) const;

    SimOptions options_;
    NoteSink notes_;
    std::atomic<bool> stop_{false};
    SerialLine line_;
    KelmorToolSet::ByteBuffer flash_;   // the payload as received
    // Why the line can no longer be used in this cycle; Finished while it still can.
    SimEnd lineEnd_ = SimEnd::Finished;
};

}  // namespace sim
