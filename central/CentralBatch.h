#pragma once
// One batch of a store's finished rows into the central table, and what became of each row.
// A row goes in, or this login delivered its key (station, id, store identity) already: with
// the same content it is stored as sent (a program killed between sending and marking sent
// it before); with other content it is a different row under a key that was used already
// (the store went back in time: a restored copy, commits lost in a power cut) and must not
// count as sent. Rows other logins delivered never stand in the way: the key holds the
// login. A row naming a station this login may not add rows for fails the batch (the
// server's words say which). Failures throw CentralError.
#include <cstdint>
#include <string>
#include <vector>

#include "PgConnection.h"
#include "records/RecordTypes.h"

namespace KelmorToolSet {

struct BatchOutcome {
    std::vector<int64_t> stored;     // ids the central table holds as they are here
    std::vector<int64_t> different;  // ids whose key this login delivered with other content
};

// Sends the batch's INSERT; the server works on it while the caller does other things. At most
// one batch is under way on a connection; `rows` stays as it is until FinishBatch.
void StartBatch(PgConnection& central, const std::string& storeIdentity, const std::vector<Record>& rows,
                PgConnection::Clock::time_point deadline);
// Waits for the batch StartBatch sent, and reads back the rows whose keys the table held.
BatchOutcome FinishBatch(PgConnection& central, const std::string& storeIdentity, const std::vector<Record>& rows,
                         PgConnection::Clock::time_point deadline);

}  // namespace KelmorToolSet
