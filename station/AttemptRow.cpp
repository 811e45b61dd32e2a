/*
 * Two flags carry an attempt through its life: open_ from Begin to Finish, then held_ from Finish
 * to CloseLast. Begin, Finish and RecordUntaken close a held row before going on, so at most one
 * is ever waiting. Text has a buffer for each stage: before_ turns into text_ at Begin, and
 * textAfterResult_ leaves with CloseRow. Without a writer the same state changes happen and only
 * the writer's calls are left out. As the recording can be exchanged between calls, rowHanded_ and
 * heldHanded_ remember whether row_ and heldRow_ hold numbers a writer gave out.
 */
#include "AttemptRow.h"

#include <algorithm>

#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineManager.h"
#include "records/StablePortName.h"
#include "upgradefile/DataType.h"

namespace KelmorToolSet {

namespace {

// What the receiver printed is kept up to what a row holds; older text goes first.
constexpr std::size_t kTextLimit = 16 * 1024;

// With 16380 bytes kept, 10 more make 16390, so the first 6 are erased. The cut counts bytes and
// may fall inside a line.
void Append(std::string& kept, const std::string& text)
{
    kept += text;
    if (kept.size() > kTextLimit)
        kept.erase(0, kept.size() - kTextLimit);
}

std::string Trimmed(const std::string& field)
{
    const std::size_t end = field.find_last_not_of('\0');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

// Clamped at 0, so an end stamped before its start gives no negative duration.
int64_t Milliseconds(AttemptRow::Clock::duration span)
{
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

}  // namespace

// Line() is called while members are still being initialized: it needs lines_ and line_, which
// must stay declared before sentAtStart_.
AttemptRow::AttemptRow(UpgradeLineManager& lines, int32_t line, const Recording* recording, const StationClock& clock)
    : lines_(lines), line_(line), recording_(recording), clock_(clock), sentAtStart_(Line().BytesSent())
{
}

const UpgradeLine& AttemptRow::Line() const
{
    return *lines_.Line(line_);
}

RecordWriter* AttemptRow::Writer() const
{
    return recording_ ? recording_->writer.get() : nullptr;
}

// Ignored while an attempt is open, because moving the base then would lose the bytes it has
// already sent.
void AttemptRow::CountBytesFromHere()
{
    if (!open_)
        sentAtStart_ = Line().BytesSent();
}

AttemptStart AttemptRow::StartOfOfferedEntry() const
{
    const UpgradeLine& line = Line();
    AttemptStart start;
    start.port = StablePortName(lines_.PortName(line_));
    if (std::string label = lines_.PortLabel(line_); !label.empty())
        start.portLabel = std::move(label);
    start.unitId = unitId_;
    start.scannedCode = scannedCode_;
    if (recording_) {
        start.filePath = recording_->file.path;
        start.fileSha256 = recording_->file.sha256;
        if (recording_->job) {
            start.jobName = recording_->job->name;
            start.jobSha256 = recording_->job->sha256;
        }
    }
    // An index below 0 is recorded as entry 0, and an empty list as one entry.
    start.entryIndex = std::max<int32_t>(line.CurrentListIndex(), 0);
    start.entryCount = std::max<int32_t>(line.ListSize(), 1);
    if (const UpgradeBufPtr entry = line.CurrentListEntry()) {
        start.entryId = recording_ && recording_->file.isPackage ? entry->Id : -1;
        start.softwareVersion = Trimmed(entry->Header.SoftwareVer);
        if (const char* type = DataTypeName(entry->Header.DataType))
            start.dataTypeName = type;
    }
    return start;
}

void AttemptRow::Begin(Clock::time_point at)
{
    CloseLast();
    open_ = true;
    invalidFrames_ = 0;
    rowHanded_ = false;
    begunAt_ = at;
    // A moved-from string has no guaranteed content, so it is cleared explicitly; otherwise the
    // greeting could show up again in a later row.
    text_ = std::move(before_);
    before_.clear();
    if (RecordWriter* writer = Writer()) {
        row_ = writer->Begin(StartOfOfferedEntry(), clock_.WallAt(at));
        rowHanded_ = true;
    }
}

void AttemptRow::AddText(const std::string& text)
{
    Append(text_, text);
}

void AttemptRow::AddToLast(const std::string& text)
{
    if (held_)
        Append(textAfterResult_, text);
    else
        AddBeforeNext(text);
}

void AttemptRow::AddBeforeNext(const std::string& text)
{
    Append(before_, text);
}

void AttemptRow::NameUnit(const std::string& unitId)
{
    unitId_ = unitId;
    // Without rowHanded_, row_ may still be the number of an earlier attempt, and that row would
    // be renamed.
    if (RecordWriter* writer = Writer(); writer && open_ && rowHanded_)
        writer->NameUnit(row_, unitId);
}

void AttemptRow::StartUnit(Clock::time_point at)
{
    // Moving from an optional leaves it engaged, so without the reset the next unit would still
    // seem to have a code waiting.
    scannedCode_ = std::move(waitingCode_);
    waitingCode_.reset();
    lastEnded_.reset();
    unitStartedAt_ = clock_.WallAt(at);
}

std::optional<int64_t> AttemptRow::AskEarlierOk(const std::string& unit)
{
    RecordWriter* writer = Writer();
    if (!writer)
        return std::nullopt;
    EarlierOkQuestion question;
    question.unit = unit;
    question.fileSha256 = recording_->file.sha256;
    // A list of 3 entries gives 2. The unit's start time below keeps its own rows out of the
    // answer.
    question.lastEntryIndex = std::max<int32_t>(Line().ListSize() - 1, 0);
    question.before = unitStartedAt_;
    return writer->AskEarlierOk(question);
}

void AttemptRow::ForgetUnit()
{
    unitId_.reset();
    scannedCode_.reset();
}

void AttemptRow::CountInvalidFrame()
{
    if (open_)
        ++invalidFrames_;
}

// Reading the counts also restarts them, so call this once per ended attempt: with a base of 1000
// and 5000 sent by now, the row gets 4000 and the next attempt counts from 5000.
AttemptEnd AttemptRow::EndNow(AttemptResult result)
{
    const uint64_t sentNow = Line().BytesSent();
    AttemptEnd end;
    end.result = result;
    end.bytesSent = static_cast<int64_t>(sentNow - sentAtStart_);
    end.invalidFrames = invalidFrames_;
    end.unitId = unitId_;
    sentAtStart_ = sentNow;
    invalidFrames_ = 0;
    return end;
}

void AttemptRow::Finish(AttemptResult result, Clock::time_point at)
{
    if (!open_)
        return;
    CloseLast();
    open_ = false;
    AttemptEnd end = EndNow(result);
    end.receiverText = std::move(text_);
    end.durationMs = Milliseconds(at - begunAt_);
    text_.clear();
    // Held, recorded or not: what the receiver prints next is still this attempt's.
    held_ = true;
    // Cleared first, so that with no writer CloseLast does not close the row held before this one.
    heldHanded_ = false;
    if (RecordWriter* writer = Writer(); writer && rowHanded_) {
        writer->Finish(row_, end, clock_.WallAt(at));
        lastEnded_ = row_;
        heldRow_ = row_;
        heldHanded_ = true;
    }
}

void AttemptRow::CloseLast()
{
    if (!held_)
        return;
    held_ = false;
    if (RecordWriter* writer = Writer(); writer && heldHanded_)
        writer->CloseRow(heldRow_, textAfterResult_);
    // Dropped even when no row took it, or it would end up in the next held row.
    textAfterResult_.clear();
}

// Nothing is held afterwards, so AddToLast passes later text on to the next attempt. before_ is
// left alone too.
void AttemptRow::RecordUntaken(Clock::time_point offeredAt, AttemptResult result, Clock::time_point at)
{
    if (open_)
        return;
    CloseLast();
    AttemptEnd end = EndNow(result);
    end.durationMs = Milliseconds(at - offeredAt);
    if (RecordWriter* writer = Writer())
        lastEnded_ = writer->BeginAndFinish(StartOfOfferedEntry(), clock_.WallAt(offeredAt), end, clock_.WallAt(at));
}

}  // namespace KelmorToolSet
