#include "RecordKeeping.h"

#include "central/ForwarderStart.h"
#include "records/RecordStore.h"
#include "records/RecordsPath.h"
#include "station/TrackedFileOf.h"

#ifndef UPGRADETOOL_VERSION
#define UPGRADETOOL_VERSION "0"
#endif

using namespace KelmorToolSet;

namespace {
// A window that closes spends at most this long sending what waits.
constexpr auto kForwardingGrace = std::chrono::seconds(3);
}  // namespace

RecordKeeping::RecordKeeping()
{
    RecordStoreOptions options;
    options.program = "upgradetool";
    options.version = UPGRADETOOL_VERSION;
    try {
        store_ = std::make_shared<RecordStore>(DefaultRecordsPath(), options);
    } catch (const std::exception& error) {
        problem_ = error.what();
        return;
    }
    forwarder_ = StartForwarder(store_->Path());
}

RecordKeeping::~RecordKeeping()
{
    // What is still waiting is sent by the next program that opens this store.
    if (forwarder_)
        forwarder_->Stop(kForwardingGrace);
}

std::optional<ForwardingStatus> RecordKeeping::Forwarding() const
{
    if (!forwarder_)
        return std::nullopt;
    return forwarder_->Status();
}

std::unique_ptr<AttemptTracker> RecordKeeping::Tracker(const std::string& path, const AddResult& added)
{
    return std::make_unique<AttemptTracker>(
        store_, TrackedFileOf(path, added), [this](const std::string& why) { Failed(why); },
        [this](const Record& record) {
            if (forwarder_)
                forwarder_->Notify();
            if (onFinished_)
                onFinished_(record);
        });
}

void RecordKeeping::OnProblem(std::function<void(const std::string&)> listener)
{
    onProblem_ = std::move(listener);
    if (!problem_.empty() && !told_ && onProblem_) {
        told_ = true;
        onProblem_(problem_);
    }
}

void RecordKeeping::OnFinished(std::function<void(const Record&)> listener)
{
    onFinished_ = std::move(listener);
}

void RecordKeeping::Failed(const std::string& why)
{
    // Trackers made before this still hold the store; each drops it on its own failure.
    store_.reset();
    problem_ = why;
    if (told_)
        return;
    told_ = true;
    if (onProblem_)
        onProblem_(why);
}
