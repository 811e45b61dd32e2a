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
    // The batch was read: the cursor moves past it before its outcome is known, so that the
    // next batch can be read while the server takes this one. A batch that does not go is
    // read again after a Rewind.
    void Passed(const Batch& batch);
    // The central table holds the keys of these rows with other content: they are held back
    // until they are due (Next with heldDue).
    void Hold(const std::vector<int64_t>& ids) { held_.insert(ids.begin(), ids.end()); }
    // The next batch starts again from the first row not yet sent: after a batch that did not
    // go, or when rows wait that the cursor has passed (another program rewrote the store's
    // forwarding).
    void Rewind() { cursor_ = 0; }

    int64_t Position() const { return cursor_; }
    const std::set<int64_t>& Held() const { return held_; }

private:
    int64_t cursor_ = 0;
    std::set<int64_t> running_;
    std::set<int64_t> held_;
};

}  // namespace KelmorToolSet
