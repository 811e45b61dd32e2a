/*
 * Keeps the newest state beside a bounded queue of numbered events, all under one mutex. A writer
 * changes the state and calls Post in the same hold, so a reader never sees state newer than the
 * last number. A reader can take Line, pass the number in its event_id to WaitAfter and After, and
 * go back to Line when After reports a gap.
 */
#include "LiveLog.h"

#include <algorithm>

namespace KelmorToolSet {

using nlohmann::ordered_json;

// Both capacities are raised to at least 1; with 0 events, Post would drop the event it had just
// appended.
LiveLog::LiveLog(std::string run, std::size_t events, std::size_t rows)
    : run_(std::move(run)), eventCapacity_(std::max<std::size_t>(events, 1)), rowCapacity_(std::max<std::size_t>(rows, 1))
{
}

void LiveLog::SetHead(ordered_json head)
{
    std::lock_guard<std::mutex> hold(lock_);
    head_ = std::move(head);
}

void LiveLog::UpdateSlot(std::size_t slot, const ordered_json& view)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Slots may first appear in any order; the ones skipped over stay empty objects until their
    // own update.
    if (slots_.size() <= slot)
        slots_.resize(slot + 1, ordered_json::object());
    if (slots_[slot] == view)
        return;
    slots_[slot] = view;
    Post("slot", view);
}

void LiveLog::UpdateTotals(const ordered_json& totals)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (totals_ == totals)
        return;
    totals_ = totals;
    Post("totals", totals);
}

void LiveLog::PostUnitEnd(const ordered_json& end)
{
    std::lock_guard<std::mutex> hold(lock_);
    Post("unit", end);
}

void LiveLog::AddRow(const std::string& startedAt, const ordered_json& row)
{
    std::lock_guard<std::mutex> hold(lock_);
    rows_.emplace_back(startedAt, row);
    while (rows_.size() > rowCapacity_)
        rows_.pop_front();
    Post("row", row);
}

// Callers already hold lock_, which is not recursive, so this must not lock again. Numbers rise by
// one without gaps, and After relies on that to detect dropped events.
void LiveLog::Post(const char* type, const ordered_json& data)
{
    // A receiver's text is bytes, not necessarily UTF-8: invalid sequences go out as U+FFFD.
    events_.push_back({++lastNumber_, type, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    while (events_.size() > eventCapacity_)
        events_.pop_front();
    posted_.notify_all();
}

void LiveLog::Close()
{
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    posted_.notify_all();
}

std::optional<uint64_t> LiveLog::NumberOf(const std::string& id) const
{
    const std::string prefix = run_ + "-";
    // Nineteen digits at most, so the sum below cannot overflow 64 bits.
    if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0 || id.size() - prefix.size() > 19)
        return std::nullopt;
    uint64_t number = 0;
    for (std::size_t i = prefix.size(); i < id.size(); ++i) {
        if (id[i] < '0' || id[i] > '9')
            return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(id[i] - '0');
    }
    return number;
}

ordered_json LiveLog::Line() const
{
    std::lock_guard<std::mutex> hold(lock_);
    ordered_json line = head_;
    // Taken in the same hold as the state, so asking After for this number neither repeats nor
    // skips a change.
    line["event_id"] = IdOf(lastNumber_);
    line["totals"] = totals_;
    line["slots"] = ordered_json::array();
    for (const ordered_json& slot : slots_)
        line["slots"].push_back(slot);
    return line;
}

std::vector<ordered_json> LiveLog::Rows(const std::string& since, std::size_t limit) const
{
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<ordered_json> rows;
    for (auto row = rows_.rbegin(); row != rows_.rend() && rows.size() < limit; ++row)
        if (since.empty() || row->first >= since)  // the store's times sort as text
            rows.push_back(row->second);
    return rows;
}

LiveBatch LiveLog::After(uint64_t after) const
{
    std::lock_guard<std::mutex> hold(lock_);
    LiveBatch batch;
    if (after > lastNumber_) {
        batch.missed = true;  // a number this run never gave
        return batch;
    }
    // With events 5 to 9 kept, after = 4 gets all five, while after = 3 needs event 4 and is told
    // it missed some.
    const uint64_t oldest = events_.empty() ? lastNumber_ + 1 : events_.front().number;
    if (after + 1 < oldest) {
        batch.missed = true;
        return batch;
    }
    for (const LiveEvent& event : events_)
        if (event.number > after)
            batch.events.push_back(event);
    return batch;
}

uint64_t LiveLog::LastNumber() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return lastNumber_;
}

bool LiveLog::WaitAfter(uint64_t after, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is checked under the lock before sleeping, so an event posted just before the
    // call is not slept through.
    return posted_.wait_for(hold, limit, [&] { return closed_ || lastNumber_ > after; }) && !closed_;
}

bool LiveLog::Closed() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
}

}  // namespace KelmorToolSet
