/*
 * Fills Records for the two moments at which an attempt is written: RunningRow at its start and
 * EndedRow at its end. Both set just the fields known at that moment and leave the others at their
 * defaults. KeepNewestText bounds the text that EndedRow takes in.
 */
#include "RecordRows.h"

#include <algorithm>

namespace KelmorToolSet {

// Drops bytes from the front. With limit 2, "aéb" (61 C3 A9 62) would start at A9, the middle of
// é, so the cut moves on and "b" is returned.
std::string KeepNewestText(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t start = text.size() - limit;
    // A UTF-8 sequence has at most three continuation bytes, so text in another encoding loses no
    // more than three extra bytes.
    for (int i = 0; i < 3 && start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++i)
        ++start;
    return text.substr(start);
}

Record RunningRow(const AttemptStart& start, RecordClock::time_point at, const RecordStoreOptions& options,
                  const ProcessIdentity& self)
{
    Record row;
    row.startedAt = FormatIsoTime(at);
    row.station = options.station;
    row.program = options.program;
    row.version = options.version;
    row.port = start.port;
    row.filePath = start.filePath;
    row.fileSha256 = start.fileSha256;
    row.entryIndex = start.entryIndex;
    row.entryId = start.entryId;
    row.softwareVersion = start.softwareVersion;
    row.dataTypeName = start.dataTypeName;
    row.result = ResultName(AttemptResult::Running);
    row.portLabel = start.portLabel;
    row.unitId = start.unitId;
    row.scannedCode = start.scannedCode;
    row.jobName = start.jobName;
    row.jobSha256 = start.jobSha256;
    row.entryCount = start.entryCount;
    row.pid = self.pid;
    row.processStart = self.startMarker;
    return row;
}

Record EndedRow(int64_t id, const AttemptEnd& end, RecordClock::time_point at, std::size_t receiverTextLimit)
{
    Record row;
    row.id = id;
    row.endedAt = FormatIsoTime(at);
    row.result = ResultName(end.result);
    row.bytesSent = end.bytesSent;
    row.invalidFrames = end.invalidFrames;
    row.receiverText = KeepNewestText(end.receiverText, receiverTextLimit);
    row.unitId = end.unitId;
    // A duration left unset stays NULL, which makes FinishRowSql work it out from the stored
    // start.
    if (end.durationMs)
        row.durationMs = std::max<int64_t>(0, *end.durationMs);
    return row;
}

}  // namespace KelmorToolSet
