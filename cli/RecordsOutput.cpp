/*
 * Writes records and per-day counts as aligned tables, JSON lines or CSV. Tables are first built
 * as rows of text cells with the header as row 0, then measured and padded together in
 * PrintAligned. Table texts go through Printable or PrintablePath, JSON leaves escaping to the
 * serializer, and CSV applies the view its caller passes. Extra columns for stations and logins
 * are added to the plain form, so header and rows must change together.
 */
#include "RecordsOutput.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TextFields.h"
#include "records/RecordCsv.h"
#include "records/RecordFields.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// On a terminal a path keeps its end, the part that tells files and ports apart.
constexpr std::size_t kTerminalCellWidth = 36;

using Row = std::vector<std::string>;

// JSON for a terminal escapes everything beyond ASCII, C1 controls in UTF-8 included.
std::string JsonLine(const nlohmann::ordered_json& object, bool forTerminal)
{
    // The indent of -1 keeps an object on one line, so output stays one object per line. Without
    // the replace handler, dump would throw on text that is not valid UTF-8.
    return object.dump(-1, ' ', forTerminal, nlohmann::json::error_handler_t::replace) + "\n";
}

// Applied after Printable, so the limit counts what is really printed, in bytes.
std::string Cut(const std::string& text, bool forTerminal)
{
    if (!forTerminal || text.size() <= kTerminalCellWidth)
        return text;
    // The dots count towards the width: a text of 50 bytes keeps its last 33 and comes out at 36.
    return "..." + text.substr(text.size() - (kTerminalCellWidth - 3));
}

std::string Seconds(const std::optional<int64_t>& ms)
{
    // A record without a duration gets an empty cell, not 0.0; 12340 ms gives "12.3".
    if (!ms)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(*ms) / 1000.0);
    return text;
}

// A labelled port as it is given on the command line, "slot 3=/dev/ttyUSB2": the label is
// what the operator sees on the fixture, the name what the record is kept under.
std::string PortCell(const Record& r, bool forTerminal)
{
    // Only the port's name is shortened; the label before it stays whole, so this cell can be
    // wider than the limit.
    const std::string port = Cut(Printable(r.port), forTerminal);
    return r.portLabel ? Printable(*r.portLabel) + "=" + port : port;
}

// The unit's own id when it said one, else the code scanned for it.
std::string UnitCell(const Record& r, bool forTerminal)
{
    const std::optional<std::string>& unit = r.unitId ? r.unitId : r.scannedCode;
    return unit ? Cut(Printable(*unit), forTerminal) : "";
}

// One row: its entry and the entry's id in its package. A unit's entries folded: which it took.
std::string Entry(const UnitLine& line)
{
    const Record& r = line.row;
    // Entry 4 with id 7 gives "4 (id 7)"; a negative id means there is none to show.
    if (line.rows == 1)
        return std::to_string(r.entryIndex) + (r.entryId >= 0 ? " (id " + std::to_string(r.entryId) + ")" : "");
    // The line's row supplies the end of the range: firstEntry 1, entryIndex 3 and entryCount 4
    // give "1-3 of 4".
    return std::to_string(line.firstEntry) + "-" + std::to_string(r.entryIndex) +
           (r.entryCount ? " of " + std::to_string(*r.entryCount) : "");
}

void PrintAligned(std::ostream& out, const std::vector<Row>& rows)
{
    // Two passes are needed, since no line can be padded before the widest cell of each column is
    // known.
    std::vector<std::size_t> widths;
    for (const Row& row : rows) {
        // Grows to the longest row and never shrinks, so widths[i] exists for every cell below.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Two spaces separate columns: a 4-byte cell in a column 7 wide gets 5. The last cell
            // is not padded, so lines carry no trailing blanks.
            if (i + 1 < row.size())
                line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        out << line << "\n";
    }
}

// A CSV line without its CRLF, for a field to go after its last.
std::string WithoutLineEnd(std::string line)
{
    // A line that doesn't end in CRLF is returned unchanged.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.resize(line.size() - 2);
    return line;
}

bool NameStations(const std::vector<SummaryRow>& rows)
{
    // One named station is enough to give all rows the column, which keeps them in line with the
    // header. An empty summary has none.
    return std::any_of(rows.begin(), rows.end(), [](const SummaryRow& row) { return !row.station.empty(); });
}

nlohmann::ordered_json SummaryJson(const SummaryRow& row, bool withStation)
{
    // The ordered type keeps keys in the order they are added here, so station lands between day
    // and port as in the CSV and the table.
    nlohmann::ordered_json object = {{"day", row.day}};
    if (withStation)
        object["station"] = row.station;
    object["port"] = row.port;
    object["ok"] = row.ok;
    object["failed"] = row.failed;
    object["other"] = row.other;
    return object;
}

}  // namespace

void PrintRecordTable(std::ostream& out, const std::vector<UnitLine>& lines, bool forTerminal, bool withStation)
{
    // The order of these names must match the cells pushed for each line below.
    std::vector<Row> rows{{"id", "started_at", "seconds", "port", "unit", "result", "file_path", "entry",
                           "software_version", "bytes_sent", "invalid_frames"}};
    for (const UnitLine& line : lines) {
        const Record& r = line.row;
        rows.push_back({std::to_string(r.id), Printable(r.startedAt), Seconds(r.durationMs), PortCell(r, forTerminal),
                        UnitCell(r, forTerminal), Printable(r.result), Cut(PrintablePath(r.filePath), forTerminal),
                        Entry(line), Printable(r.softwareVersion), std::to_string(r.bytesSent),
                        std::to_string(r.invalidFrames)});
    }
    if (withStation) {
        // Inserted after the id in the header and in each row alike; changing just one would shift
        // the columns against their names.
        rows[0].insert(rows[0].begin() + 1, "station");
        rows[0].push_back("submitted_by");
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // Row 0 is the header, so rows[i] belongs to lines[i - 1].
            rows[i].insert(rows[i].begin() + 1, Printable(lines[i - 1].row.station));
            rows[i].push_back(Printable(lines[i - 1].row.submittedBy.value_or("")));
        }
    }
    PrintAligned(out, rows);
}

void PrintRecordJson(std::ostream& out, const Record& record, bool forTerminal)
{
    // A receiver's text is bytes, not necessarily UTF-8: invalid sequences show as U+FFFD.
    out << JsonLine(RecordJson(record), forTerminal);
}

nlohmann::ordered_json RecordJson(const Record& record)
{
    // Starts as an object, since a default-constructed value is null and would print as such if no
    // field were added.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const RecordField& field : RecordFields(record)) {
        // Numbers stay JSON numbers and texts strings; a field holding neither becomes null, so
        // its key is still there.
        if (const auto* number = std::get_if<int64_t>(&field.value))
            object[field.name] = *number;
        else if (const auto* text = std::get_if<std::string>(&field.value))
            object[field.name] = *text;
        else
            object[field.name] = nullptr;
    }
    // Unlike the fields above, this key is left out when the record names no login.
    if (record.submittedBy)
        object["submitted_by"] = *record.submittedBy;
    return object;
}

void WriteCentralCsvHeader(std::ostream& out)
{
    // The common header is written to a buffer first, because its line end must come off before
    // another column can follow.
    std::ostringstream line;
    WriteCsvHeader(line);
    out << WithoutLineEnd(line.str()) << ",submitted_by\r\n";
}

void WriteCentralCsvRow(std::ostream& out, const Record& record, CsvTextView view)
{
    std::ostringstream line;
    WriteCsvRow(line, record, view);
    const std::string login = record.submittedBy.value_or("");
    // The view runs before CsvField, so quoting covers the text as it will be shown. A missing
    // login leaves an empty last field, keeping the column count equal to the header's.
    out << WithoutLineEnd(line.str()) << "," << CsvField(view && !login.empty() ? view(login) : login) << "\r\n";
}

void PrintSummaryTable(std::ostream& out, const std::vector<SummaryRow>& summary)
{
    const bool withStation = NameStations(summary);
    std::vector<Row> rows{{"day", "port", "ok", "failed", "other"}};
    for (const SummaryRow& row : summary)
        rows.push_back({Printable(row.day), Printable(row.port), std::to_string(row.ok), std::to_string(row.failed),
                        std::to_string(row.other)});
    if (withStation) {
        rows[0].insert(rows[0].begin() + 1, "station");
        for (std::size_t i = 1; i < rows.size(); ++i)
            rows[i].insert(rows[i].begin() + 1, Printable(summary[i - 1].station));
    }
    PrintAligned(out, rows);
}

void PrintSummaryCsv(std::ostream& out, const std::vector<SummaryRow>& summary, CsvTextView view)
{
    const bool withStation = NameStations(summary);
    // Without a view, texts reach CsvField unchanged.
    const auto field = [view](const std::string& text) { return CsvField(view ? view(text) : text); };
    out << (withStation ? "day,station,port,ok,failed,other\r\n" : "day,port,ok,failed,other\r\n");
    for (const SummaryRow& row : summary)
        out << field(row.day) << "," << (withStation ? field(row.station) + "," : std::string()) << field(row.port)
            << "," << row.ok << "," << row.failed << "," << row.other << "\r\n";
}

void PrintSummaryJson(std::ostream& out, const std::vector<SummaryRow>& summary, bool forTerminal)
{
    // Decided once for the whole summary: either every object has the station key, possibly empty,
    // or none has.
    const bool withStation = NameStations(summary);
    for (const SummaryRow& row : summary)
        out << JsonLine(SummaryJson(row, withStation), forTerminal);
}

}  // namespace upgradectl
