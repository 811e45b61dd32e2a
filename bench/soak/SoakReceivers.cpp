#include "soak/SoakReceivers.h"

#include <cstdio>
#include <random>
#include <signal.h>

#include "soak/SoakProcess.h"

namespace soak {

namespace {

using namespace std::chrono_literals;

// The station arms a port again once its receiver has been quiet for about six seconds; the
// next unit waits a little longer than that.
constexpr auto kQuietGap = 7s;
// A receiver asks once and waits this long for the header: a unit that comes while its port
// is not armed (its station restarting, its adapter out) gives up and the next one comes
// after the quiet gap, greeting afresh, so the station always hears a unit's id.
constexpr const char* kBootWait = "5";
// The transfer is unpaced and takes milliseconds; writing the flash takes a while, as on a
// real receiver, so that a station killed or a cable pulled meets units under way too.
constexpr const char* kWriteTime = "1.5";
// Any unit of the soak's small image ends long before this, even on a loaded machine.
constexpr auto kUnitDeadline = 300s;

void SleepUnless(const std::atomic<bool>& stop, std::chrono::steady_clock::duration length)
{
    const auto until = std::chrono::steady_clock::now() + length;
    while (!stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
}

}  // namespace

const char* UnitEndName(UnitEnd end)
{
    switch (end) {
    case UnitEnd::Verified: return "verified";
    case UnitEnd::FailedOnPurpose: return "failed_on_purpose";
    case UnitEnd::NotServed: return "not_served";
    case UnitEnd::Broken: return "broken";
    }
    return "?";
}

const char* SoakReceivers::UnitIdPattern()
{
    return "Serial: (P[0-9]+-[0-9]+)";
}

SoakReceivers::SoakReceivers(ReceiverSetup setup, std::vector<SoakPort> ports)
    : setup_(std::move(setup)), ports_(std::move(ports))
{
}

SoakReceivers::~SoakReceivers()
{
    Finish();
}

void SoakReceivers::Start()
{
    for (std::size_t i = 0; i < ports_.size(); ++i)
        threads_.emplace_back([this, i] { RunPort(static_cast<int>(i)); });
}

void SoakReceivers::Finish()
{
    finishing_ = true;
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

std::vector<UnitOutcome> SoakReceivers::Outcomes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_;
}

void SoakReceivers::Record(const UnitOutcome& outcome)
{
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back(outcome);
}

void SoakReceivers::RunPort(int port)
{
    std::mt19937 random(setup_.seed * 7919u + static_cast<unsigned>(port));
    std::uniform_int_distribution<int> failing(1, setup_.failEvery);
    for (int number = 1; !finishing_; ++number) {
        try {
            Record(RunUnit(port, number, failing(random) == 1));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "soak: %s: %s\n", ports_[static_cast<std::size_t>(port)].label.c_str(), e.what());
        }
        SleepUnless(finishing_, kQuietGap);
    }
}

UnitOutcome SoakReceivers::RunUnit(int port, int number, bool failOnPurpose)
{
    char id[32];
    std::snprintf(id, sizeof id, "P%02d-%06d", port, number);
    UnitOutcome outcome;
    outcome.unitId = id;
    outcome.port = port;
    outcome.began = std::chrono::steady_clock::now();
    std::vector<std::string> words{setup_.receiverSim, ports_[static_cast<std::size_t>(port)].simEnd,
                                   "--quiet", "--say", std::string("Serial: ") + id, "--boot-retry", kBootWait,
                                   "--boot-attempts", "1", "--write-time", kWriteTime, "--expect", setup_.image};
    if (failOnPurpose) {
        words.push_back("--result");
        words.push_back("fail");
    }
    const std::string outputPath = setup_.folder + "/sim-" + ports_[static_cast<std::size_t>(port)].label + ".out";
    SoakProcess receiver(words, outputPath);
    std::optional<int> code = receiver.WaitFor(kUnitDeadline);
    if (!code)
        code = receiver.End(SIGKILL, 0ms);
    outcome.ended = std::chrono::steady_clock::now();
    const std::string said = receiver.Output();
    if (*code == 0 && said.find("1 of 1 upgrades correct") != std::string::npos)
        outcome.end = failOnPurpose ? UnitEnd::FailedOnPurpose : UnitEnd::Verified;
    else if (said.find("header missing") != std::string::npos || said.find("no_header") != std::string::npos)
        outcome.end = UnitEnd::NotServed;
    else
        outcome.end = UnitEnd::Broken;
    return outcome;
}

}  // namespace soak
