/*
 * Handles the rows a writer had to give up: it describes each one in a line for the operator and
 * keeps them all in a CSV file beside the store. GiveUpTexts() drives the rest, building the row
 * lines first, then saving the file, and ending with one summary line that says where the rows are
 * or why they could not be kept.
 */
#include "UnwrittenRows.h"

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "PrivateFile.h"
#include "RecordCsv.h"
#include "RecordStoreError.h"

namespace KelmorToolSet {

namespace {

// A name any file system takes: "20261215T071613Z".
std::string CompactTime(RecordClock::time_point now)
{
    std::string compact;
    // The first 19 characters run from the year to the seconds, as in "2026-12-15T07:16:13"; the
    // rest is dropped and the Z put back below.
    for (char c : FormatIsoTime(now).substr(0, 19))
        if (c != '-' && c != ':')
            compact += c;
    return compact + "Z";
}

std::string WithoutControlBytes(const std::string& text)
{
    static const char* const kHex = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte of 0x80 or more would be negative and pass for a
        // control byte. Unsigned, it is kept as it is, while 0x1b becomes the four characters
        // \x1b.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
        else
            shown += c;
    }
    return shown;
}

std::string CsvOf(const std::vector<Record>& rows)
{
    std::ostringstream out;
    WriteCsvHeader(out);
    for (const Record& row : rows)
        WriteCsvRow(out, row);
    return out.str();
}

}  // namespace

std::string SaveUnwrittenRows(const std::string& storePath, const std::vector<Record>& rows,
                              RecordClock::time_point now)
{
    const std::string stem = storePath + ".unwritten-" + CompactTime(now);
    const std::string contents = CsvOf(rows);
    // A name already in use moves on to the next: the second try ends in "-2.csv", the last in
    // "-100.csv".
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string path = stem + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".csv";
        const int error = CreatePrivateFile(path, contents);
        if (error == 0)
            return path;
        // Another name would not cure any other error, so it ends the search at once.
        if (error != EEXIST)
            throw RecordStoreError(path, "write", RecordStoreError::ReasonForSystemError(error));
    }
    throw RecordStoreError(stem + ".csv", "write", "a hundred files of that name are there already");
}

std::string UnwrittenRowText(const Record& row)
{
    std::string where = row.portLabel ? *row.portLabel + " (" + row.port + ")" : row.port;
    std::string who;
    if (row.unitId)
        who = "unit " + *row.unitId;
    // With both known this reads "unit 7, code A1"; with the code alone, "code A1".
    if (row.scannedCode)
        who += (who.empty() ? "code " : ", code ") + *row.scannedCode;
    if (who.empty())
        who = "unit not known";
    const std::string file = std::filesystem::u8path(row.filePath).filename().u8string();
    // entryIndex counts from 0, so index 0 of 3 is shown as "entry 1 of 3".
    std::string entry = file + " entry " + std::to_string(row.entryIndex + 1);
    if (row.entryCount)
        entry += " of " + std::to_string(*row.entryCount);
    // A row without an end time has no result to show yet, so its start is given instead.
    const std::string what = row.endedAt ? row.result + " at " + *row.endedAt : "begun at " + row.startedAt;
    return WithoutControlBytes(where + ": " + who + ": " + entry + ", " + what);
}

std::vector<std::string> GiveUpTexts(const std::string& program, const std::string& storePath,
                                     const AbandonedRows& left, const std::string& why, RecordClock::time_point now)
{
    std::vector<std::string> texts;
    // With nothing left over, no summary is written and no file is made.
    if (left.rows.empty())
        return texts;
    for (const Record& row : left.rows)
        texts.push_back(program + ": not recorded: " + UnwrittenRowText(row));
    const std::size_t count = left.rows.size();
    std::string last = program + ": " + std::to_string(count) + (count == 1 ? " record" : " records") +
                       " could not be written to " + storePath + ": " + why;
    // That row is in the saved file too, so it may end up in both places.
    if (left.firstInDoubt)
        last += " (a write was under way: the first may reach it yet)";
    try {
        last += "; kept in " + SaveUnwrittenRows(storePath, left.rows, now);
    } catch (const std::exception& error) {
        // A failed save becomes part of the summary rather than leaving the function, which would
        // lose the row lines already gathered.
        last += std::string("; they could not be kept beside it either: ") + error.what();
    }
    texts.push_back(last);
    return texts;
}

}  // namespace KelmorToolSet
