#include "UnitSessions.h"

#include "ReportTime.h"

namespace KelmorToolSet {

namespace {

Outcome OutcomeOf(const std::string& result)
{
    if (result == "ok")
        return Outcome::Ok;
    if (result == "failed")
        return Outcome::Failed;
    return Outcome::Other;
}

// The unit's own id when it said one, else the code scanned for it; nothing when neither.
const std::string* UnitKey(const ReportRow& row)
{
    if (row.unitId && !row.unitId->empty())
        return &*row.unitId;
    if (row.scannedCode && !row.scannedCode->empty())
        return &*row.scannedCode;
    return nullptr;
}

}  // namespace

std::size_t UnitSessions::RunPortHash::operator()(const RunPort& k) const
{
    uint64_t h = k.station;
    h = h * 0x9E3779B97F4A7C15ull ^ k.port;
    h = h * 0x9E3779B97F4A7C15ull ^ k.processStart;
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

std::size_t UnitSessions::Begin(const ReportRow& row, int32_t unit)
{
    Session session;
    session.station = station_.Of(names_, row.station);
    session.port = port_.Of(names_, row.port);
    session.version = names_.Number(row.softwareVersion);
    session.unit = unit;
    session.startMs = ReportTimeMs(row.startedAt).value_or(kNoTime);
    sessions_.push_back(session);
    const std::size_t index = sessions_.size() - 1;
    if (unit != kNone) {
        UnitHistory& history = units_[static_cast<std::size_t>(unit)];
        ++history.sessions;
        history.lastSession = static_cast<uint32_t>(index);
    }
    return index;
}

void UnitSessions::Extend(Session& session, const ReportRow& row)
{
    session.lastEntryIndex = row.entryIndex;
    session.label = row.portLabel && !row.portLabel->empty() ? static_cast<int32_t>(label_.Of(names_, *row.portLabel)) : kNone;
    session.result = result_.Of(names_, row.result);
    session.outcome = OutcomeOf(row.result);
    session.reason = session.outcome == Outcome::Failed && !row.receiverLastLine.empty()
                         ? static_cast<int32_t>(names_.Number(row.receiverLastLine))
                         : kNone;
    session.endMs = row.endedAt ? ReportTimeMs(*row.endedAt).value_or(kNoTime) : kNoTime;
    session.durationSumMs += row.durationMs.value_or(0);
}

// A row that goes on with its port's open session is matched by its unit's name alone; only
// a new session looks its unit up among all the units met so far.
bool UnitSessions::Continues(const Session& session, const ReportRow& row) const
{
    if (row.entryIndex <= session.lastEntryIndex)
        return false;
    const std::string* key = UnitKey(row);
    if (session.unit == kNone || !key)
        return session.unit == kNone && !key;
    return unitNames_.Name(static_cast<uint32_t>(session.unit)) == *key;
}

void UnitSessions::Add(const ReportRow& row)
{
    ++rows_;
    const RunPort key{station_.Of(names_, row.station), port_.Of(names_, row.port),
                      processStart_.Of(names_, row.processStart), row.pid};
    const auto open = open_.find(key);
    std::size_t index;
    if (open != open_.end() && Continues(sessions_[open->second], row)) {
        index = open->second;
    } else {
        index = Begin(row, UnitOf(row));
        open_[key] = index;
    }
    Extend(sessions_[index], row);
}

}  // namespace KelmorToolSet
