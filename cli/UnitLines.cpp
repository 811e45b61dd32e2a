#include "UnitLines.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// One port in one run of a program: where a unit's entries follow each other.
using RunPort = std::tuple<std::string, std::string, int64_t, std::string>;

RunPort RunPortOf(const Record& row)
{
    return {row.station, row.port, row.pid, row.processStart};
}

const std::optional<std::string>& UnitKey(const Record& row)
{
    return row.unitId ? row.unitId : row.scannedCode;
}

bool IsLastEntry(const Record& row)
{
    return row.entryCount && row.entryIndex + 1 >= *row.entryCount;
}

// An older row goes on the line of the unit whose oldest row so far is `line`'s.
bool Precedes(const Record& older, const UnitLine& line)
{
    return older.entryIndex < line.firstEntry && older.fileSha256 == line.row.fileSha256 &&
           UnitKey(older) == UnitKey(line.row);
}

void Fold(UnitLine& line, const Record& older)
{
    line.firstEntry = older.entryIndex;
    line.row.startedAt = older.startedAt;
    if (older.durationMs)
        line.row.durationMs = line.row.durationMs.value_or(0) + *older.durationMs;
    line.row.bytesSent += older.bytesSent;
    line.row.invalidFrames += older.invalidFrames;
    ++line.rows;
}

// A package's software is its last entry's; a unit that never reached it took the software
// any row of the same file's last entry names, else it is named by its job or its file.
void NameSoftware(std::vector<UnitLine>& lines, const std::vector<Record>& rows)
{
    std::map<std::string, std::string> lastEntrySoftware;  // by file_sha256
    for (const Record& row : rows)
        if (IsLastEntry(row))
            lastEntrySoftware.emplace(row.fileSha256, row.softwareVersion);
    for (UnitLine& line : lines) {
        // Its own row names it; rows from before entry_count was kept say nothing of the rest.
        if (!line.row.entryCount || IsLastEntry(line.row))
            continue;
        const auto known = lastEntrySoftware.find(line.row.fileSha256);
        if (known != lastEntrySoftware.end())
            line.row.softwareVersion = known->second;
        else if (line.row.jobName)
            line.row.softwareVersion = "job " + *line.row.jobName;
        else
            line.row.softwareVersion = "file " + line.row.filePath.substr(line.row.filePath.find_last_of("/\\") + 1);
    }
}

}  // namespace

std::vector<UnitLine> FoldUnitEntries(const std::vector<Record>& newestFirst)
{
    std::vector<UnitLine> lines;
    std::map<RunPort, std::size_t> open;  // the line each run's port goes on with
    for (const Record& row : newestFirst) {
        const auto found = open.find(RunPortOf(row));
        if (found != open.end() && Precedes(row, lines[found->second])) {
            Fold(lines[found->second], row);
            continue;
        }
        lines.push_back({row, row.entryIndex, 1});
        open[RunPortOf(row)] = lines.size() - 1;
    }
    NameSoftware(lines, newestFirst);
    return lines;
}

std::vector<UnitLine> EveryEntry(const std::vector<Record>& newestFirst)
{
    std::vector<UnitLine> lines;
    lines.reserve(newestFirst.size());
    for (const Record& row : newestFirst)
        lines.push_back({row, row.entryIndex, 1});
    return lines;
}

}  // namespace upgradectl
