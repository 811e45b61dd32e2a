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
    std::string softwareVersion;
    int64_t pid = 0;                       // with processStart: which run of a program wrote it
    std::string processStart;
    std::string receiverLastLine;          // the receiver's last non-empty line; only for "failed"
};

// Rows handed over oldest first (started_at, then id); the reader of a source calls it once per row.
using ReportRowSink = std::function<void(const ReportRow&)>;

}  // namespace KelmorToolSet
