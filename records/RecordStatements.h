#pragma once
// The SQL that the store, its writer and forwarding run for every unit and every row, named in
// one place so that a test can ask SQLite how it answers each. Every one of them reaches its
// rows through an index that leads straight to them (the row's id, the unit's indexes, the
// running rows, the rows not yet sent), never through the history: a station whose store
// holds years of rows spends on each unit what it spends on an empty store.
#include <string>
#include <vector>

namespace KelmorToolSet {

// The statements that write a row name their values ":column" and are bound from a Record
// (BindRecordValues, RecordQuery.h), so a statement's text and its values cannot drift apart.
// A `running` row: every stored column but the id.
const std::string& InsertRowSql();
// Ends row :id: ended_at, result, bytes_sent, invalid_frames, receiver_text, unit_id (NULL
// keeps the row's own), duration_ms (NULL: from the stored times).
const std::string& FinishRowSql();
// Adds :receiver_text (what the receiver printed after the result) to finished row :id not yet sent.
const std::string& AddTextAfterResultSql();
// Names the unit of row :id as :unit_id.
const std::string& NameUnitSql();
// Every stored column of row ?1.
const std::string& SelectRowByIdSql();
// When unit ?1 (its id or scanned code) last took entry ?3 of the file whose SHA-256 is ?2
// with result ok, in an attempt started before ?4: that row's end (its start when it has none).
const std::string& EarlierOkSql();
// id, pid, process_start of station ?1's `running` rows.
const std::string& RunningRowsSql();
// Marks row ?1 `interrupted` when it still runs.
const std::string& MarkInterruptedSql();

// Forwarding (records/ForwardingLedger): rows not yet sent, running ones too, with ids above
// ?1, oldest id first, at most ?2 of them; every stored column.
const std::string& UnsentAfterSql();
// The rows not yet sent among the ids of the JSON array ?1; every stored column.
const std::string& UnsentAmongSql();
// When the first finished row not yet sent with an id at or above ?1 ended (its start when it
// has no end).
const std::string& OldestUnsentSql();
// How many finished rows wait to be sent: a figure the store keeps as rows change.
const std::string& UnsentCountSql();
// Notes that the central database holds row ?2 since ?1.
const std::string& MarkSentSql();

struct NamedSql {
    std::string name;
    std::string sql;
};

// Every statement above, by name, and the sweep at open's for units left between a package's
// entries (LeftBetweenEntries.h).
std::vector<NamedSql> PerRowStatements();

}  // namespace KelmorToolSet
