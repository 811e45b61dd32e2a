#pragma once
// Which rows the forwarder sends next, read in linear time however long the backlog: a cursor
// over the ids of the rows not yet sent, so that each batch reads only the rows it sends. Rows
// the cursor passed while they were still running are read again by id in each batch until
// they end; rows held back (the central table holds their keys with other content) are read
// again when they are due. The forwarder's thread only.
#include <cstdint>
#include <set>
#include <vector>

#include "records/ForwardingLedger.h"

namespace KelmorToolSet {

class ForwarderCursor {
public:
    struct Batch {
        std::vector<Record> rows;          // to send, oldest first: rows read again, then new ones
        std::vector<int64_t> readAgain;    // ids read by id for this batch
        std::vector<int64_t> stillRunning; // ids passed or read again that still run
        int64_t last = 0;                  // where the cursor goes once the batch is done
    };

    // Up to `limit` rows: those passed while running that have ended since (and the held rows
    // when `heldDue`), then those after the cursor. Throws RecordStoreError.
    Batch Next(ForwardingLedger& ledger, int64_t limit, bool heldDue) const;
    // The batch is done (sent, or empty): the cursor moves past it; the ids of `different`
    // are held back, the held rows read again and stored are not.
    void Done(const Batch& batch, const std::vector<int64_t>& different);
    // Rows wait that the cursor has passed (another program rewrote the store's forwarding):
    // the next batch starts again from the first row not yet sent.
    void Rewind() { cursor_ = 0; }

    const std::set<int64_t>& Held() const { return held_; }

private:
    int64_t cursor_ = 0;
    std::set<int64_t> running_;
    std::set<int64_t> held_;
};

}  // namespace KelmorToolSet
