#pragma once
// The central table read back: the records questions (the same filters and forms as the
// local store's) asked across every station that forwards there. One connection per
// object, used by one thread at a time. Failures throw CentralError.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CentralUrl.h"
#include "records/RecordTypes.h"

namespace KelmorToolSet {

class PgConnection;

class CentralRecords {
public:
    // Connects; every later call may take up to `answerTime` per exchange with the server.
    explicit CentralRecords(const CentralAddress& address, std::chrono::seconds answerTime = std::chrono::seconds(30));
    ~CentralRecords();
    CentralRecords(const CentralRecords&) = delete;
    CentralRecords& operator=(const CentralRecords&) = delete;

    // The rows the filter selects, newest first, a thousand at a time from the server;
    // `row` returns false to stop.
    void ForEach(const RecordFilter& filter, const std::function<bool(const Record&)>& row);
    std::vector<Record> Query(const RecordFilter& filter);
    // Counts per UTC day, station and port (the filter's limit is ignored).
    std::vector<SummaryRow> Summarize(const RecordFilter& filter);

private:
    std::chrono::steady_clock::time_point Deadline() const;
    // False when the tables are not made there yet. Throws CentralError for a table older
    // than this program reads.
    bool HasTable();

    std::unique_ptr<PgConnection> db_;
    std::chrono::seconds answerTime_;
};

}  // namespace KelmorToolSet
