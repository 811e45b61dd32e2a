/*
 * Next gathers a batch and leaves the cursor and both id sets as they are. Passed then takes the
 * batch into them. Without it in between, a second Next starts from the same place.
 */
#include "ForwarderCursor.h"

#include <algorithm>

namespace KelmorToolSet {

ForwarderCursor::Batch ForwarderCursor::Next(ForwardingLedger& ledger, int64_t limit, bool heldDue) const
{
    Batch batch;
    batch.readAgain.assign(running_.begin(), running_.end());
    if (heldDue)
        batch.readAgain.insert(batch.readAgain.end(), held_.begin(), held_.end());
    UnsentRows again = ledger.UnsentAmong(batch.readAgain);
    batch.rows = std::move(again.rows);
    batch.stillRunning = std::move(again.running);
    batch.last = cursor_;
    // With a limit of 5000 and 5000 rows read again, room is 0 and the cursor stays put.
    const int64_t room = limit - static_cast<int64_t>(batch.rows.size());
    if (room <= 0)
        return batch;
    // After a rewind the cursor meets rows it knows already: each is read once per batch, and
    // a held row only when it is due.
    const std::set<int64_t> known(batch.readAgain.begin(), batch.readAgain.end());
    // A held row not yet due is dropped, though last still moves past it.
    const auto seen = [&](int64_t id) { return known.count(id) > 0 || held_.count(id) > 0; };
    UnsentRows after = ledger.UnsentAfter(cursor_, room);
    for (Record& row : after.rows)
        if (!seen(row.id))
            batch.rows.push_back(std::move(row));
    for (int64_t id : after.running)
        if (!seen(id))
            batch.stillRunning.push_back(id);
    batch.last = std::max(cursor_, after.last);
    return batch;
}

void ForwarderCursor::Passed(const Batch& batch)
{
    cursor_ = std::max(cursor_, batch.last);
    // A held id read again leaves held_ too, and only Hold puts it back.
    for (int64_t id : batch.readAgain) {
        running_.erase(id);
        held_.erase(id);
    }
    running_.insert(batch.stillRunning.begin(), batch.stillRunning.end());
}

}  // namespace KelmorToolSet
