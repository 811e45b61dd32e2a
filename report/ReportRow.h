#pragma once
// What the line report needs of one attempt row, wherever the row is stored: the local store
// and the central table give the same fields, so one set of figures serves both.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace KelmorToolSet {

struct ReportRow {
    std::string station;
    std::string port;
    std::optional<std::string> portLabel;
    std::string startedAt;                 // the records' ISO form, UTC ("2026-12-17T08:15:02.123Z")
    std::optional<std::string> endedAt;
    std::string result;                    // a ResultName word: "ok", "failed", "port-lost", ...
    std::optional<int64_t> durationMs;
    std::optional<std::string> unitId;
    std::optional<std::string> scannedCode;
    int64_t entryIndex = 0;
    std::optional<int64_t> entryCount;     // entries the file offered had; none in rows from before it was kept
    std::string fileSha256;
    std::string softwareVersion;
    int64_t pid = 0;                       // with processStart: which run of a program wrote it (0 and empty centrally)
    std::string processStart;
    std::string store;                     // which store holds the row: central, its store_id and the
                                           // login that delivered it; local, empty
    std::string receiverLastLine;          // the receiver's last non-empty line; only for "failed"
    std::optional<std::string> submittedBy;  // central rows: the login that delivered it
};

// Rows handed over as their stores hold them: the rows of one store in the order of their ids,
// whatever their started_at says (a wall clock stepped back reorders nothing). Rows of
// different stores may come in any order. The reader of a source calls it once per row.
using ReportRowSink = std::function<void(const ReportRow&)>;

}  // namespace KelmorToolSet
