#pragma once
// How the simulated receiver's boot loader behaves: timings, block plan, checks and the
// result it reports. A plain value; the receiver keeps its own copy.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "upgradefile/ByteBuffer.h"

namespace sim {

enum class BlockOrder { Sequential, Random };
enum class ReportedResult { Ok, Failure };

struct SimOptions {
    // While no header comes, the loader asks again this often (an operator power-cycling).
    std::chrono::milliseconds bootRetry{3000};
    // DownloadRequests per power cycle before the loader gives up; 0: keep asking.
    int bootAttempts = 0;
    // Bytes asked for per DataRequest, 1 to 65535 (the request's length is 16 bits).
    uint32_t blockSize = 1024;
    BlockOrder order = BlockOrder::Sequential;
    // Seed of the random order; 0 picks one (the result records the seed used).
    uint32_t seed = 0;
    // The longest silence inside an answer before the block counts as missing.
    std::chrono::milliseconds answerTimeout{2000};
    // Further requests for a block whose answer was bad or missing, before giving up.
    int blockRetries = 3;
    // The whole .rs232 image the PC is expected to send; header and payload are compared.
    std::optional<KelmorToolSet::ByteBuffer> expectedImage;
    // Failure makes a verified upgrade end in a flash write error.
    ReportedResult result = ReportedResult::Ok;
    // Every byte sent or received takes 10/paceBaud s, as on an 8-N-1 wire; 0: unpaced.
    unsigned paceBaud = 0;
    // How long writing the flash takes (WriteProgress is spread over it).
    std::chrono::milliseconds writeTime{0};
    // Lines the loader prints at each power-on before its first request (a serial number, say);
    // each goes out followed by CR LF.
    std::vector<std::string> greeting;
    // Run(): complete upgrades in a row, back to power-on after each; 0: until stopped or closed.
    int powerCycles = 1;
};

}  // namespace sim
