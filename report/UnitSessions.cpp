#include "UnitSessions.h"

#include <algorithm>

#include "ReportTime.h"

namespace KelmorToolSet {

namespace {

// The unit's own id when it said one, else the code scanned for it; nothing when neither.
const std::string* UnitKey(const ReportRow& row)
{
    if (row.unitId && !row.unitId->empty())
        return &*row.unitId;
    if (row.scannedCode && !row.scannedCode->empty())
        return &*row.scannedCode;
    return nullptr;
}

// What names a unit's software when no row read shows its file's last entry: the job it was
// made under, else the file it was given.
std::string SoftwareFallback(const ReportRow& row)
{
    if (row.jobName && !row.jobName->empty())
        return "job " + *row.jobName;
    const std::size_t slash = row.filePath.find_last_of("/\\");
    return "file " + (slash == std::string::npos ? row.filePath : row.filePath.substr(slash + 1));
}

}  // namespace

std::size_t UnitSessions::RunPortHash::operator()(const RunPort& k) const
{
    uint64_t h = k.station;
    h = h * 0x9E3779B97F4A7C15ull ^ k.port;
    h = h * 0x9E3779B97F4A7C15ull ^ k.processStart;
    h = h * 0x9E3779B97F4A7C15ull ^ k.store;
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(k.pid);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

uint32_t UnitSessions::RecentName::Of(NameTable& names, const std::string& text)
{
    if (!known || text != name) {
        number = names.Number(text);
        name = text;
        known = true;
    }
    return number;
}

bool UnitSessions::DecidesItsUnit(std::size_t session) const
{
    const int32_t unit = sessions_[session].unit;
    return unit == kNone || units_[static_cast<std::size_t>(unit)].lastSession == session;
}

int32_t UnitSessions::UnitOf(const ReportRow& row)
{
    const std::string* key = UnitKey(row);
    if (!key)
        return kNone;
    const uint32_t unit = unitNames_.Number(*key);
    if (unit == units_.size())
        units_.emplace_back();
    return static_cast<int32_t>(unit);
}

// The outcome of a result word, worked out once for each word met.
Outcome UnitSessions::OutcomeOfResult(uint32_t number, const std::string& result)
{
    if (number >= outcomeOfResult_.size())
        outcomeOfResult_.resize(number + 1);
    std::optional<Outcome>& known = outcomeOfResult_[number];
    if (!known)
        known = OutcomeOfName(result);
    return *known;
}

// Within one store the session that came later was written later; between stores only their
// clocks can say, and a session that started at the same moment is taken as the newer.
bool UnitSessions::NewerThan(const Session& candidate, const Session& held) const
{
    if (candidate.store == held.store)
        return true;
    return candidate.startMs != kNoTime && (held.startMs == kNoTime || candidate.startMs >= held.startMs);
}

std::size_t UnitSessions::Begin(const ReportRow& row, int32_t unit, uint32_t store, uint32_t file)
{
    Session session;
    session.station = station_.Of(names_, row.station);
    session.port = port_.Of(names_, row.port);
    session.store = store;
    session.file = file;
    session.softwareFallback = names_.Number(SoftwareFallback(row));
    session.unit = unit;
    session.startMs = ReportTimeMs(row.startedAt).value_or(kNoTime);
    sessions_.push_back(session);
    const std::size_t index = sessions_.size() - 1;
    if (unit != kNone) {
        UnitHistory& history = units_[static_cast<std::size_t>(unit)];
        if (history.sessions == 0 || NewerThan(sessions_[index], sessions_[history.lastSession]))
            history.lastSession = static_cast<uint32_t>(index);
        ++history.sessions;
    }
    return index;
}

void UnitSessions::Extend(Session& session, const ReportRow& row)
{
    session.lastEntryIndex = row.entryIndex;
    session.newestVersion = version_.Of(names_, row.softwareVersion);
    session.entryCount = row.entryCount.value_or(0);
    session.label = row.portLabel && !row.portLabel->empty() ? static_cast<int32_t>(label_.Of(names_, *row.portLabel)) : kNone;
    session.result = result_.Of(names_, row.result);
    session.rowOutcome = OutcomeOfResult(session.result, row.result);
    session.reason = session.rowOutcome == Outcome::Failed && !row.receiverLastLine.empty()
                         ? static_cast<int32_t>(names_.Number(row.receiverLastLine))
                         : kNone;
    session.endMs = row.endedAt ? ReportTimeMs(*row.endedAt).value_or(kNoTime) : kNoTime;
    session.durationSumMs += std::max<int64_t>(row.durationMs.value_or(0), 0);
}

// A row that goes on with its port's open session is matched by its unit's name alone; only
// a new session looks its unit up among all the units met so far. A session is one file's
// entries, each later than the one before.
bool UnitSessions::Continues(const Session& session, const ReportRow& row, uint32_t file) const
{
    if (row.entryIndex <= session.lastEntryIndex || file != session.file)
        return false;
    const std::string* key = UnitKey(row);
    if (session.unit == kNone || !key)
        return session.unit == kNone && !key;
    return unitNames_.Name(static_cast<uint32_t>(session.unit)) == *key;
}

void UnitSessions::Add(const ReportRow& row)
{
    ++rows_;
    const uint32_t store = store_.Of(names_, row.store);
    const uint32_t file = file_.Of(names_, row.fileSha256);
    if (file >= highestEntry_.size())
        highestEntry_.resize(file + 1, -1);
    highestEntry_[file] = std::max(highestEntry_[file], row.entryIndex);
    const RunPort key{station_.Of(names_, row.station), port_.Of(names_, row.port),
                      processStart_.Of(names_, row.processStart), store, row.pid};
    const auto open = open_.find(key);
    std::size_t index;
    if (open != open_.end() && Continues(sessions_[open->second], row, file)) {
        index = open->second;
    } else {
        index = Begin(row, UnitOf(row), store, file);
        open_[key] = index;
    }
    Extend(sessions_[index], row);
}

// The rows say how many entries their file had (entry_count); older rows do not, and for them
// the highest entry any row read took of the same file, plus one, is the best evidence there
// is: a package whose later entries no row in the range reached reads as a shorter one.
bool UnitSessions::EndsItsFile(const Session& session) const
{
    if (session.entryCount > 0)
        return session.lastEntryIndex + 1 >= session.entryCount;
    return session.file >= highestEntry_.size() || session.lastEntryIndex >= highestEntry_[session.file];
}

void UnitSessions::Settle()
{
    const uint32_t incomplete = names_.Number(ResultName(AttemptResult::Incomplete));
    // An ok row for an entry before the last is a package left part way: not an ok unit, and
    // nothing the unit itself said went wrong either. Its result reads as such a package's.
    for (Session& session : sessions_) {
        const bool partWay = session.rowOutcome == Outcome::Ok && !EndsItsFile(session);
        session.outcome = partWay ? Outcome::Other : session.rowOutcome;
        session.shownResult = partWay ? incomplete : session.result;
    }
    NameSoftware();
}

// A package's software is its last entry's (the application); entry 0 is mostly the loader
// every package carries. A unit that never reached the last entry took the software of the
// file it was given: any row read of that entry names it.
void UnitSessions::NameSoftware()
{
    std::vector<int64_t> lastEntrySoftware(highestEntry_.size(), -1);  // by file number
    for (const Session& session : sessions_)
        if (EndsItsFile(session) && session.file < lastEntrySoftware.size())
            lastEntrySoftware[session.file] = session.newestVersion;
    for (Session& session : sessions_) {
        if (EndsItsFile(session)) {
            session.version = session.newestVersion;
            continue;
        }
        const int64_t known = session.file < lastEntrySoftware.size() ? lastEntrySoftware[session.file] : -1;
        session.version = known >= 0 ? static_cast<uint32_t>(known) : session.softwareFallback;
    }
}

}  // namespace KelmorToolSet
