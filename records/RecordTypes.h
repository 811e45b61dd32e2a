#pragma once
// The plain data that goes into and comes out of the records store: what a front end knows
// when a receiver takes the header, what it knows when the attempt ends, a stored row, and
// the questions the store answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AttemptResult.h"
#include "IsoTime.h"

namespace KelmorToolSet {

// Known when the receiver takes the header of one entry. The store adds the time, the
// station, the program and its version.
struct AttemptStart {
    std::string port;             // the stable name (StablePortName), else the name used
    std::string filePath;         // the file or package as the operator chose it
    std::string fileSha256;       // of that file as loaded (Sha256::FileHex)
    int64_t entryIndex = 0;       // 0-based position of the entry in the file or package
    int64_t entryId = -1;         // the entry's id in its package; -1 for a single file
    int64_t entryCount = 1;       // entries in the file or package offered: the unit is done after the last
    std::string softwareVersion;  // from the entry's header, padding removed
    std::string dataTypeName;     // e.g. "APP"
    // Which unit: each empty when not known.
    std::optional<std::string> portLabel;    // the fixture slot the port is named for
    std::optional<std::string> unitId;       // what the receiver said it is, when already seen
    std::optional<std::string> scannedCode;  // the label the operator scanned for this unit
    // The station job the attempt runs under; both empty when it runs without one.
    std::optional<std::string> jobName;
    std::optional<std::string> jobSha256;    // the job file's own SHA-256, lower-case hex
};

// Known when the attempt ends. The store adds the end time and the duration.
struct AttemptEnd {
    AttemptResult result = AttemptResult::Ok;
    int64_t bytesSent = 0;
    int64_t invalidFrames = 0;
    std::string receiverText;     // what the receiver printed; the store keeps the newest 16 KiB
    std::optional<std::string> unitId;  // when first seen during the attempt; empty keeps the row's
    // How long the attempt took on a monotonic clock, when its front end measured it: a wall
    // clock stepped between start and end then changes nothing. Empty: from the stored times.
    std::optional<int64_t> durationMs;
};

// One row of the `upgrades` table.
struct Record {
    int64_t id = 0;
    std::string startedAt;                 // FormatIsoTime form
    std::optional<std::string> endedAt;    // none while running, and for interrupted rows
    std::string station;
    std::string program;
    std::string version;
    std::string port;
    std::string filePath;
    std::string fileSha256;
    int64_t entryIndex = 0;
    int64_t entryId = -1;
    std::string softwareVersion;
    std::string dataTypeName;
    std::string result;                    // a ResultName word
    int64_t bytesSent = 0;
    std::optional<int64_t> durationMs;     // none while running, and for interrupted rows
    int64_t invalidFrames = 0;
    std::string receiverText;
    std::optional<std::string> portLabel;    // NULL when the port had no label
    std::optional<std::string> unitId;       // NULL while the receiver has not said who it is
    std::optional<std::string> scannedCode;  // NULL when nothing was scanned for the unit
    std::optional<std::string> jobName;      // the station job's name; NULL without a job
    std::optional<std::string> jobSha256;    // the job file's own SHA-256; NULL without a job
    // Entries in the file or package offered (1 for a single file): the unit is done only when
    // entry entryCount - 1 is ok. NULL in rows written before the store knew it.
    std::optional<int64_t> entryCount;
    // Rows read from the central table only: the login that delivered the row ("" for rows
    // from before logins were noted). Not an interface column: stores have no such column.
    std::optional<std::string> submittedBy;
    // Which run of a program wrote the row: its process id and when that process started (a
    // process id alone may be reused). The store's own columns, not the interface's.
    int64_t pid = 0;
    std::string processStart;
    // Rows a RecordWriter hands back (TakeFinished) only: its own number for the row
    // (RecordWriter::Row), by which a front end knows the row of a unit it saw end; 0
    // elsewhere. Not a column.
    int64_t writerRow = 0;
};

// Which rows a query returns; every field left empty matches everything.
struct RecordFilter {
    std::optional<RecordClock::time_point> since;   // started_at at or after
    std::optional<RecordClock::time_point> until;   // started_at at or before
    std::vector<std::string> ports;                 // any of these port names
    std::vector<std::string> stations;              // any of these stations
    std::optional<AttemptResult> result;
    std::optional<int64_t> limit;                   // at most this many rows (the newest)
    std::optional<int64_t> offset;                  // after passing over this many (with a limit)
    std::optional<int64_t> id;                      // just this row
    std::optional<std::string> unit;                // unit_id or scanned_code equal to this
    std::optional<std::string> softwareVersion;     // software_version equal to this
    std::optional<std::string> fileSha256;          // file_sha256 equal to this (any case)
    std::optional<std::string> jobSha256;           // job_sha256 equal to this (any case)
};

// Tries of units started on one UTC day on one port. Each try of a unit ends in one row that
// says how it went: the last entry of its file ok, or a row that is not ok. So a unit counts
// once a try (a unit served again after a failure counts in `failed` and then in `ok`), and an
// ok row of a package entry that is not the last counts nowhere. Rows without entry_count
// (written before the store knew it) take the most entries any counted row of the same file
// shows.
struct SummaryRow {
    std::string day;       // "2026-12-15"
    std::string station;   // empty when counted for one store, which is one station's
    std::string port;
    int64_t ok = 0;        // the last entry ok
    int64_t failed = 0;    // failed, timeout (UnitOutcome::Failed)
    int64_t other = 0;     // running, canceled, port-lost, interrupted, incomplete, words unknown
};

}  // namespace KelmorToolSet
