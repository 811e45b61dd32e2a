#include "RecordKeeping.h"

#include <iostream>

#include "central/ForwarderStart.h"
#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "records/RecordsPath.h"
#include "records/UnwrittenRows.h"
#include "station/JobLoad.h"
#include "station/TrackedFileOf.h"

#ifndef UPGRADETOOL_VERSION
#define UPGRADETOOL_VERSION "0"
#endif

using namespace KelmorToolSet;

namespace {
// A window that closes writes the rows that wait as long as the store takes them (giving up
// after this long with nothing taken), and then spends at most kForwardingGrace sending
// what waits for the central database.
constexpr auto kRecordsStall = std::chrono::seconds(60);
constexpr auto kForwardingGrace = std::chrono::seconds(3);
}  // namespace

RecordKeeping::RecordKeeping(const std::optional<std::string>& storePath, const CentralAddress& central)
{
    RecordStoreOptions options;
    options.program = "upgradetool";
    options.version = UPGRADETOOL_VERSION;
    std::shared_ptr<RecordStore> store;
    try {
        const std::string path = storePath.value_or(DefaultRecordsPath());
        store = std::make_shared<RecordStore>(path, options);
        reader_ = std::make_shared<RecordStore>(path, options);
    } catch (const std::exception& error) {
        problem_ = error.what();
        writable_ = false;
        return;
    }
    folderNote_ = store->FolderNote();
    writer_ = std::make_shared<RecordWriter>(store);
    forwarder_ = StartForwarder(store->Path(), central);
}

RecordKeeping::~RecordKeeping()
{
    if (writer_) {
        const RecordWriterStatus left = writer_->WaitWhileWriting(kRecordsStall);
        // The window is closing: standard error and a file beside the store are the places left.
        if (left.waiting > 0)
            for (const std::string& text :
                 GiveUpTexts("upgradetool", writer_->Path(), writer_->Abandon(), left.problem, writer_->Now()))
                std::cerr << text << "\n";
        if (forwarder_ && !writer_->TakeFinished().empty())
            forwarder_->Notify();
    }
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

Recording RecordKeeping::RecordingFor(const std::string& path, const AddResult& added) const
{
    Recording recording;
    recording.writer = writer_;
    recording.file = TrackedFileOf(path, added);
    return recording;
}

Recording RecordKeeping::RecordingForJob(const StationJob& job, const AddResult& added) const
{
    Recording recording = JobRecording(job, added);
    recording.writer = writer_;
    return recording;
}

void RecordKeeping::OnProblem(std::function<void(const std::string&)> listener)
{
    onProblem_ = std::move(listener);
    if (!problem_.empty() && onProblem_)
        onProblem_(problem_);
}

void RecordKeeping::OnFinished(std::function<void(const Record&)> listener)
{
    onFinished_ = std::move(listener);
}

void RecordKeeping::Poll()
{
    if (!writer_)
        return;
    const std::vector<Record> rows = writer_->TakeFinished();
    if (!rows.empty() && forwarder_)
        forwarder_->Notify();
    if (onFinished_)
        for (const Record& row : rows)
            onFinished_(row);
    const RecordWriterStatus status = writer_->Status();
    if (status.writable == writable_)
        return;
    writable_ = status.writable;
    Tell(status.problem);
}

void RecordKeeping::Tell(const std::string& problem)
{
    problem_ = problem;
    if (onProblem_)
        onProblem_(problem);
}
