/*
 * Keeps one Attempt per line, indexed by line number, and writes it to the store directly from the
 * event calls. OnEvent drives it: a connection begins an attempt, a result or a disconnection
 * finishes it, and text and invalid frames count only in between. The slot outlives its attempt
 * because sentAtStart links one attempt's byte count to the next. The first exception from the
 * store drops the store for good; attempts are then still opened and closed, but no longer
 * written.
 */
#include "AttemptTracker.h"

#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "records/RecordStore.h"
#include "records/StablePortName.h"
#include "upgradefile/DataType.h"

namespace KelmorToolSet {

namespace {

// What the receiver printed is kept up to what a row holds; older text goes first.
constexpr std::size_t kTextLimit = 16 * 1024;

// Only zero bytes at the end are cut; one between other characters stays. A field of nothing but
// zero bytes gives an empty string.
std::string Trimmed(const std::string& field)
{
    const std::size_t end = field.find_last_not_of('\0');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

}  // namespace

AttemptTracker::AttemptTracker(std::shared_ptr<RecordStore> store, TrackedFile file,
                               std::function<void(const std::string&)> onStoreError,
                               std::function<void(const Record&)> onFinished)
    : store_(std::move(store)), file_(std::move(file)), onStoreError_(std::move(onStoreError)),
      onFinished_(std::move(onFinished))
{
    UpgradeLineManager& manager = GetLineManager();
    // What the lines sent before the tracker existed must not count towards their first attempt.
    for (int32_t line = 0; line < manager.LineCount(); ++line)
        At(line).sentAtStart = manager.Line(line)->BytesSent();
}

// Grows the list on demand, which can move the attempts: a reference from an earlier call must not
// be used after a call with a higher line. The line must not be negative.
AttemptTracker::Attempt& AttemptTracker::At(int32_t line)
{
    if (line >= static_cast<int32_t>(attempts_.size()))
        attempts_.resize(static_cast<std::size_t>(line) + 1);
    return attempts_[static_cast<std::size_t>(line)];
}

// Answers false for a negative or unseen line without growing the list, so callers ask this before
// At.
bool AttemptTracker::InAttempt(int32_t line) const
{
    return line >= 0 && line < static_cast<int32_t>(attempts_.size()) && attempts_[static_cast<std::size_t>(line)].open;
}

void AttemptTracker::OnEvent(int32_t line, int32_t code, int32_t)
{
    switch (code) {
    case EventConnectionEstablished:
        // A receiver that asks for the header again starts the entry over.
        if (InAttempt(line))
            Finish(line, AttemptResult::Failed);
        Begin(line);
        break;
    case EventInvalidFrame:
        if (InAttempt(line))
            ++At(line).invalidFrames;
        break;
    case EventUpgradeOk: Finish(line, AttemptResult::Ok); break;
    case EventUpgradeFailed: Finish(line, AttemptResult::Failed); break;
    // A disconnection after a result changes nothing, because Finish ignores a line with no open
    // attempt.
    case EventUserCanceled:
    case EventDisconnected: Finish(line, AttemptResult::Canceled); break;
    default: break;
    }
}

void AttemptTracker::OnText(int32_t line, const std::string& text)
{
    if (!InAttempt(line))
        return;
    std::string& kept = At(line).text;
    kept += text;
    if (kept.size() > kTextLimit)
        kept.erase(0, kept.size() - kTextLimit);
}

void AttemptTracker::End(int32_t line, AttemptResult result)
{
    Finish(line, result);
}

void AttemptTracker::EndAll(AttemptResult result)
{
    for (int32_t line = 0; line < static_cast<int32_t>(attempts_.size()); ++line)
        Finish(line, result);
}

void AttemptTracker::Begin(int32_t line)
{
    const std::shared_ptr<UpgradeLine> upgradeLine = GetLineManager().Line(line);
    Attempt& attempt = At(line);
    // The one value that survives the reset: it was set when the last attempt finished. Text,
    // invalid frames and the row id start afresh.
    const uint64_t sentAtStart = attempt.sentAtStart;
    attempt = Attempt{};
    attempt.open = true;
    attempt.sentAtStart = sentAtStart;
    // The attempt is already open here, so InAttempt answers the same with records off.
    if (!store_)
        return;
    AttemptStart start;
    start.port = StablePortName(GetLineManager().PortName(line));
    start.filePath = file_.path;
    start.fileSha256 = file_.sha256;
    if (upgradeLine) {
        start.entryIndex = std::max<int32_t>(upgradeLine->CurrentListIndex(), 0);
        if (const UpgradeBufPtr entry = upgradeLine->CurrentListEntry()) {
            start.entryId = file_.isPackage ? entry->Id : -1;
            start.softwareVersion = Trimmed(entry->Header.SoftwareVer);
            if (const char* type = DataTypeName(entry->Header.DataType))
                start.dataTypeName = type;
        }
    }
    try {
        // If this throws, id stays -1 and Finish writes nothing for the attempt.
        attempt.id = store_->Begin(start);
    } catch (const std::exception& error) {
        StoreFailed(error.what());
    }
}

void AttemptTracker::Finish(int32_t line, AttemptResult result)
{
    if (!InAttempt(line))
        return;
    Attempt& attempt = At(line);
    attempt.open = false;
    const std::shared_ptr<UpgradeLine> upgradeLine = GetLineManager().Line(line);
    // If the line is gone, the count falls back to the base and the attempt is recorded with 0
    // bytes sent.
    const uint64_t sentNow = upgradeLine ? upgradeLine->BytesSent() : attempt.sentAtStart;
    const uint64_t sent = sentNow - attempt.sentAtStart;
    // Moved on before the early return, so the next attempt's count is right even when this one is
    // not written.
    attempt.sentAtStart = sentNow;
    if (!store_ || attempt.id < 0)
        return;
    AttemptEnd end;
    end.result = result;
    end.bytesSent = static_cast<int64_t>(sent);
    end.invalidFrames = attempt.invalidFrames;
    end.receiverText = attempt.text;
    try {
        store_->Finish(attempt.id, end);
        // The row is read back by its id, so the listener gets the record as stored, with what
        // Begin wrote as well. An exception thrown by the listener is caught below too and ends
        // the use of the store.
        if (onFinished_) {
            RecordFilter just;
            just.id = attempt.id;
            for (const Record& record : store_->Query(just))
                onFinished_(record);
        }
    } catch (const std::exception& error) {
        StoreFailed(error.what());
    }
}

void AttemptTracker::StoreFailed(const std::string& why)
{
    // Dropped before the report, so no later event reaches the store and the error is reported
    // once.
    store_.reset();
    if (onStoreError_)
        onStoreError_(why);
}

}  // namespace KelmorToolSet
