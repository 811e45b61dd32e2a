// A program that forwards a records store, for tests that watch a forwarder from outside its
// process (under strace, in a network namespace of its own):
//   forward_store STORE URL UNTIL GRACE_MS
// UNTIL is file:PATH (until PATH exists) or ms:N (for N milliseconds); either way it stops
// after two minutes at the most. Then Stop(GRACE_MS), and one JSON line on standard output:
//   {"stop_ms":..., "waiting":..., "sent":..., "problem":"..."}
// The forwarder looks at the store every second, tries again within a second, and gives a
// connection a minute: the test, not a deadline of the forwarder's, decides when it stops.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "central/Forwarder.h"

using namespace KelmorToolSet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kLongestRun = std::chrono::minutes(2);

void WaitFor(const std::string& until)
{
    const auto latest = Clock::now() + kLongestRun;
    if (until.rfind("ms:", 0) == 0) {
        std::this_thread::sleep_until(std::min(latest, Clock::now() + std::chrono::milliseconds(std::stoll(until.substr(3)))));
        return;
    }
    const std::string path = until.substr(until.find(':') + 1);
    while (!std::filesystem::exists(path) && Clock::now() < latest)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: forward_store STORE URL file:PATH|ms:N GRACE_MS\n";
        return 2;
    }
    ForwarderSettings settings;
    settings.storeCheck = std::chrono::seconds(1);
    settings.firstRetry = std::chrono::milliseconds(200);
    settings.longestRetry = std::chrono::milliseconds(1000);
    settings.connectTime = std::chrono::seconds(60);
    Forwarder forwarder(argv[1], argv[2], settings);
    WaitFor(argv[3]);
    const auto stopping = Clock::now();
    const ForwardingStatus status = forwarder.Stop(std::chrono::milliseconds(std::stoll(argv[4])));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping);
    const nlohmann::json line = {
        {"stop_ms", took.count()}, {"waiting", status.waiting}, {"sent", status.sent}, {"problem", status.problem}};
    std::cout << line.dump() << std::endl;
    return 0;
}
