// A program that forwards a records store, for tests that watch a forwarder from outside its
// process (under strace, in a network namespace of its own):
//   forward_store STORE URL UNTIL GRACE_MS
// UNTIL is file:PATH (until PATH exists), ms:N (for N milliseconds), sent:N (until it has sent
// N rows) or problem (until it says why it cannot send); whichever, it stops after two minutes
// at the most. Then Stop(GRACE_MS), and one JSON line on standard output:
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

// Whether the forwarder has got as far as `until` (sent:N or problem) says.
bool Reached(const Forwarder& forwarder, const std::string& until)
{
    const ForwardingStatus status = forwarder.Status();
    if (until == "problem")
        return !status.problem.empty();
    return status.sent >= std::stoll(until.substr(5));
}

void WaitFor(const Forwarder& forwarder, const std::string& until)
{
    const auto latest = Clock::now() + kLongestRun;
    if (until.rfind("ms:", 0) == 0) {
        std::this_thread::sleep_until(std::min(latest, Clock::now() + std::chrono::milliseconds(std::stoll(until.substr(3)))));
        return;
    }
    const bool onStatus = until == "problem" || until.rfind("sent:", 0) == 0;
    const std::string path = until.substr(until.find(':') + 1);
    while (Clock::now() < latest && !(onStatus ? Reached(forwarder, until) : std::filesystem::exists(path)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: forward_store STORE URL file:PATH|ms:N|sent:N|problem GRACE_MS\n";
        return 2;
    }
    ForwarderSettings settings;
    settings.storeCheck = std::chrono::seconds(1);
    settings.firstRetry = std::chrono::milliseconds(200);
    settings.longestRetry = std::chrono::milliseconds(1000);
    settings.connectTime = std::chrono::seconds(60);
    Forwarder forwarder(argv[1], CentralAddress(argv[2]), settings);
    WaitFor(forwarder, argv[3]);
    const auto stopping = Clock::now();
    const ForwardingStatus status = forwarder.Stop(std::chrono::milliseconds(std::stoll(argv[4])));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopping);
    const nlohmann::json line = {
        {"stop_ms", took.count()}, {"waiting", status.waiting}, {"sent", status.sent}, {"problem", status.problem}};
    std::cout << line.dump() << std::endl;
    return 0;
}
