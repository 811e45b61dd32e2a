#pragma once
// Records as CSV (RFC 4180): a header line of the column names, then one line per record,
// lines ended by CRLF, a field quoted when it holds a comma, a quote, CR or LF, quotes
// doubled. NULL is an empty field. Writes to the caller's stream and nowhere else.
#include <ostream>
#include <string>

#include "RecordTypes.h"

namespace KelmorToolSet {

void WriteCsvHeader(std::ostream& out);
void WriteCsvRow(std::ostream& out, const Record& record);
// One field as it appears in a line.
std::string CsvField(const std::string& text);

}  // namespace KelmorToolSet
