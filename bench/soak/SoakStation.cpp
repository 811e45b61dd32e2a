/*
 * Keeps at most one running station in current_ and a record of each run in runs_. Start adds the
 * record and EndCurrent completes it, so while current_ is set the last record is its own.
 * EndCurrent takes no lock: its callers already hold mutex_, which cannot be locked twice.
 */
#include "soak/SoakStation.h"

#include <chrono>
#include <signal.h>

namespace soak {

namespace {
// A station that is asked to end gets this long; the forwarder alone may spend 5 s and the
// machine is shared.
constexpr std::chrono::seconds kGrace{60};
}  // namespace

SoakStation::SoakStation(std::vector<std::string> argv, std::string folder)
    : argv_(std::move(argv)), folder_(std::move(folder))
{
}

SoakStation::~SoakStation()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_)
        EndCurrent(SIGKILL, false);
}

void SoakStation::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_)
        return;
    StationRun run;
    run.outputPath = folder_ + "/station-" + std::to_string(runs_.size() + 1) + ".out";
    // If this throws, no record is added and current_ stays empty, so Start can be called again.
    current_ = std::make_unique<SoakProcess>(argv_, run.outputPath);
    run.pid = current_->Pid();
    runs_.push_back(run);
}

int SoakStation::EndCurrent(int signal, bool killed)
{
    const int code = current_->End(signal, signal == SIGKILL ? std::chrono::seconds(0) : kGrace);
    runs_.back().exitCode = code;
    if (killed)
        runs_.back().killedBy = signal;
    current_.reset();
    return code;
}

void SoakStation::Kill(int signal)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_)
        EndCurrent(signal, true);
}

int SoakStation::Stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return current_ ? EndCurrent(SIGINT, false) : -1;
}

pid_t SoakStation::CurrentPid() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return current_ ? current_->Pid() : -1;
}

bool SoakStation::CurrentEnded()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A zero limit polls once without waiting. An ended run stays in current_, so Start does
    // nothing until Kill or Stop has cleared it.
    return current_ && current_->WaitFor(std::chrono::milliseconds(0)).has_value();
}

std::vector<StationRun> SoakStation::Runs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
}

}  // namespace soak
