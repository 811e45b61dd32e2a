#pragma once
// Records as CSV (RFC 4180): a header line of the column names, then one line per record,
// lines ended by CRLF, a field quoted when it holds a comma, a quote, CR or LF, quotes
// doubled. NULL is an empty field. Writes to the caller's stream and nowhere else.
//
// A CSV is opened by spreadsheets, which run a cell that starts with '=', '+', '-' or '@' (or
// TAB or CR before one of them) as a formula: a receiver's text, a unit id or a scanned code
// must stay data. Every text field that starts with one of those six characters is quoted and
// led by an apostrophe (OWASP's rule for CSV injection), so `=1+1` is written "'=1+1". Number
// columns are written as numbers and never touched: entry_id -1 stays -1, while a text "-5" a
// receiver printed becomes "'-5".
#include <ostream>
#include <string>

#include "RecordTypes.h"

namespace KelmorToolSet {

// How a text reaches the CSV before quoting: as stored when empty, else through this
// function (a terminal's front end escapes control bytes, say).
using CsvTextView = std::string (*)(const std::string&);

void WriteCsvHeader(std::ostream& out);
void WriteCsvRow(std::ostream& out, const Record& record, CsvTextView view = nullptr);
// One text field as it appears in a line, quoted where needed and kept from being read as a
// formula. Numbers are written as they are, without this.
std::string CsvField(const std::string& text);

}  // namespace KelmorToolSet
