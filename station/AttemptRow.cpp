#include "AttemptRow.h"

#include <algorithm>

#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "records/StablePortName.h"
#include "upgradefile/DataType.h"

namespace KelmorToolSet {

namespace {

// What the receiver printed is kept up to what a row holds; older text goes first.
constexpr std::size_t kTextLimit = 16 * 1024;

std::string Trimmed(const std::string& field)
{
    const std::size_t end = field.find_last_not_of('\0');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

}  // namespace

AttemptRow::AttemptRow(const UpgradeLine& line, const Recording* recording)
    : line_(line), recording_(recording), sentAtStart_(line.BytesSent())
{
}

RecordWriter* AttemptRow::Writer() const
{
    return recording_ ? recording_->writer.get() : nullptr;
}

void AttemptRow::CountBytesFromHere()
{
    if (!open_)
        sentAtStart_ = line_.BytesSent();
}

AttemptStart AttemptRow::StartOfOfferedEntry() const
{
    AttemptStart start;
    start.port = StablePortName(GetLineManager().PortName(line_.LineNumber()));
    if (std::string label = GetLineManager().PortLabel(line_.LineNumber()); !label.empty())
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
    start.entryIndex = std::max<int32_t>(line_.CurrentListIndex(), 0);
    start.entryCount = std::max<int32_t>(line_.ListSize(), 1);
    if (const UpgradeBufPtr entry = line_.CurrentListEntry()) {
        start.entryId = recording_ && recording_->file.isPackage ? entry->Id : -1;
        start.softwareVersion = Trimmed(entry->Header.SoftwareVer);
        if (const char* type = DataTypeName(entry->Header.DataType))
            start.dataTypeName = type;
    }
    return start;
}

void AttemptRow::Begin()
{
    open_ = true;
    invalidFrames_ = 0;
    rowHanded_ = false;
    if (RecordWriter* writer = Writer()) {
        row_ = writer->Begin(StartOfOfferedEntry());
        rowHanded_ = true;
    }
}

void AttemptRow::AddText(const std::string& text)
{
    text_ += text;
    if (text_.size() > kTextLimit)
        text_.erase(0, text_.size() - kTextLimit);
}

void AttemptRow::NameUnit(const std::string& unitId)
{
    unitId_ = unitId;
    if (RecordWriter* writer = Writer(); writer && open_ && rowHanded_)
        writer->NameUnit(row_, unitId);
}

void AttemptRow::StartUnit()
{
    scannedCode_ = std::move(waitingCode_);
    waitingCode_.reset();
    RecordWriter* writer = Writer();
    unitStartedAt_ = writer ? writer->Now() : RecordClock::now();
}

std::optional<int64_t> AttemptRow::AskEarlierOk(const std::string& unit)
{
    RecordWriter* writer = Writer();
    if (!writer)
        return std::nullopt;
    EarlierOkQuestion question;
    question.unit = unit;
    question.fileSha256 = recording_->file.sha256;
    question.lastEntryIndex = std::max<int32_t>(line_.ListSize() - 1, 0);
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

AttemptEnd AttemptRow::EndNow(AttemptResult result)
{
    const uint64_t sentNow = line_.BytesSent();
    AttemptEnd end;
    end.result = result;
    end.bytesSent = static_cast<int64_t>(sentNow - sentAtStart_);
    end.invalidFrames = invalidFrames_;
    end.receiverText = text_;
    end.unitId = unitId_;
    sentAtStart_ = sentNow;
    invalidFrames_ = 0;
    text_.clear();
    return end;
}

void AttemptRow::Finish(AttemptResult result)
{
    if (!open_)
        return;
    open_ = false;
    const AttemptEnd end = EndNow(result);
    if (RecordWriter* writer = Writer(); writer && rowHanded_)
        writer->Finish(row_, end);
}

void AttemptRow::RecordUntaken(RecordClock::time_point offeredAt, AttemptResult result)
{
    if (open_)
        return;
    const AttemptEnd end = EndNow(result);
    if (RecordWriter* writer = Writer())
        writer->BeginAndFinish(StartOfOfferedEntry(), offeredAt, end);
}

}  // namespace KelmorToolSet
