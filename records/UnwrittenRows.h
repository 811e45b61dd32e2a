#pragma once
// Rows a program gave up writing (its records store did not take them before it ended), kept
// where a person finds them: a new CSV file beside the store, in the columns of
// `upgradectl records --csv`, that only its owner may read (PrivateFile.h); and each row's
// unit in words, for the program to say. The file holds what was known when the program gave
// up: id 0 for a row the store never got; a row's own id when the store holds it `running`
// and only its end is missing.
#include <string>
#include <vector>

#include "IsoTime.h"
#include "RecordTypes.h"
#include "RecordWriter.h"

namespace KelmorToolSet {

// Writes `rows` to "<store>.unwritten-<UTC time>.csv" (with "-2", "-3", … when that name is
// taken) and returns its path. Throws RecordStoreError with the system's reason.
std::string SaveUnwrittenRows(const std::string& storePath, const std::vector<Record>& rows,
                              RecordClock::time_point now);
// "slot 3 (/dev/ttyUSB2): unit 4711, code LBL-1: app.rs232 entry 2 of 2, ok at 2026-12-15T07:16:13.123Z";
// control bytes (from a receiver or a label) as \xNN, so that the text cannot drive a terminal.
std::string UnwrittenRowText(const Record& row);
// What `program` ("upgradectl", "upgradetool") says when it gave up writing `left` (`why`: the
// reason): "PROGRAM: not recorded: <row>" for each row, then where they are kept, saving the
// file beside the store (or why it could not). Empty when nothing was left.
std::vector<std::string> GiveUpTexts(const std::string& program, const std::string& storePath,
                                     const AbandonedRows& left, const std::string& why, RecordClock::time_point now);

}  // namespace KelmorToolSet
