#pragma once
// What the simulated receiver saw during one power cycle, and over a whole run.
#include <cstdint>
#include <string>

namespace sim {

enum class SimEnd {
    Finished,    // a result text was sent
    PeerClosed,  // the line hung up or failed
    Stopped,     // ReceiverSim::Stop()
    NoHeader,    // bootAttempts DownloadRequests went unanswered
    LineStuck,   // the line took no bytes for seconds (flow control, a peer that never reads)
};

const char* SimEndName(SimEnd end);

struct SimResult {
    SimEnd end = SimEnd::Stopped;
    int downloadRequests = 0;    // DownloadRequests sent
    int headersRefused = 0;      // header frames refused (bad frame CRC, magic, size or type)
    bool headerOk = false;
    int headerType = -1;         // type byte of the accepted header frame (0xBC or 0x01)
    uint32_t payloadLength = 0;  // as the header says
    uint32_t payloadCrc = 0;     // as the header says
    uint32_t blockCount = 0;     // blocks the payload was split into
    uint32_t blocksRequested = 0;  // DataRequests sent, repeats included
    uint32_t blocksVerified = 0;   // blocks whose answer matched its CRC
    uint32_t badAnswers = 0;       // answers with a wrong CRC, cut short or missing
    bool payloadOk = false;        // every block verified and the payload CRC matches the header's
    bool expectOk = true;          // header and payload equal the expected image (true when none given)
    uint64_t bytesReceived = 0;    // every byte read from the line in this cycle
    bool reportedOk = false;       // "Upgrade OK!" was sent
    uint32_t seed = 0;             // seed of the random block order
    std::string failure;           // the first thing that went wrong, in words; empty when nothing did

    // The upgrade the loader saw was complete and correct (whatever result it was told to report).
    bool Correct() const { return end == SimEnd::Finished && headerOk && payloadOk && expectOk; }
};

struct SimRunSummary {
    int cycles = 0;         // power cycles that counted (an idle cycle cut off by the end of a
                            // run without limit does not)
    int correct = 0;        // of those, the ones with Correct()
    bool allCorrect = false;  // at least one cycle, every one correct, and every requested one ran
    SimResult last;
};

}  // namespace sim
