/*
 * Plays a row of simulated receivers on one descriptor, one after another with a pause between,
 * and combines their verdicts.
 */
#include "StationUnits.h"

#include <thread>

#include "sim/ReceiverSim.h"

namespace windowtest {

bool RunUnits(int fd, const std::string& image, const std::vector<bool>& failing, const std::string& serialPrefix)
{
    using namespace std::chrono_literals;
    bool allCorrect = true;
    for (std::size_t unit = 0; unit < failing.size(); ++unit) {
        if (unit > 0)
            std::this_thread::sleep_for(kQuietGap);
        sim::SimOptions options;
        options.expectedImage = image;
        options.bootRetry = 300ms;
        // 400 attempts 300 ms apart make 120 s, which bounds the wait for a program that is gone.
        options.bootAttempts = 400;
        options.answerTimeout = 10s;
        if (!serialPrefix.empty())
            options.greeting = {"Serial: " + serialPrefix + std::to_string(unit)};
        options.result = failing[unit] ? sim::ReportedResult::Failure : sim::ReportedResult::Ok;
        sim::ReceiverSim receiver(fd, options);
        // Run stands left of && so that a unit still runs after an earlier one went wrong.
        allCorrect = receiver.Run().allCorrect && allCorrect;
    }
    return allCorrect;
}

}  // namespace windowtest
