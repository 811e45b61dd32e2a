#pragma once
// The forms `upgradectl records` prints rows and summaries in. Each writes to `out` only.
// Texts come from receivers and other stations: whatever may reach a terminal has its
// control bytes escaped (`forTerminal`), and the table always does.
#include <ostream>

#include <nlohmann/json.hpp>
#include <vector>

#include "records/RecordCsv.h"
#include "UnitLines.h"
#include "records/RecordTypes.h"

namespace upgradectl {

// Aligned columns under a header, a line per unit or per row (UnitLines.h), the newest first.
// `forTerminal` cuts long texts so a line stays on one line; otherwise every value is whole.
// Receiver texts are left out (they span lines): --csv and --json carry them. A port with a
// label shows as LABEL=PORT; one "unit" column shows the unit's own id, else its scanned code;
// "entry" a unit's entries as FIRST-LAST of COUNT. `withStation` adds the station (rows of
// many), and submitted_by last, the login that delivered each central row.
void PrintRecordTable(std::ostream& out, const std::vector<UnitLine>& lines, bool forTerminal,
                      bool withStation = false);
// One JSON object per line, the column names as keys, NULL as null. `forTerminal`: every
// character beyond ASCII as \uXXXX too, so no C1 control reaches a terminal either.
void PrintRecordJson(std::ostream& out, const KelmorToolSet::Record& record, bool forTerminal = false);
// The row as one object, column names as keys, in table order; a central row's submitted_by
// last.
nlohmann::ordered_json RecordJson(const KelmorToolSet::Record& record);
// Central rows as CSV: the records' columns (records/RecordCsv.h, texts through `view` as
// there), then submitted_by.
void WriteCentralCsvHeader(std::ostream& out);
void WriteCentralCsvRow(std::ostream& out, const KelmorToolSet::Record& record,
                        KelmorToolSet::CsvTextView view = nullptr);

// Summaries of many stations (rows that name one) show the station beside the port.
void PrintSummaryTable(std::ostream& out, const std::vector<KelmorToolSet::SummaryRow>& rows);
void PrintSummaryCsv(std::ostream& out, const std::vector<KelmorToolSet::SummaryRow>& rows,
                     KelmorToolSet::CsvTextView view = nullptr);
void PrintSummaryJson(std::ostream& out, const std::vector<KelmorToolSet::SummaryRow>& rows,
                      bool forTerminal = false);

}  // namespace upgradectl
