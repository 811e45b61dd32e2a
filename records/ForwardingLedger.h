#pragma once
// The store's side of forwarding to a central database: the finished rows the central
// database has not taken yet, marking rows taken, the store's identity, and where the store
// was last forwarded to. It opens a connection of its own to the store file, so the thread
// that forwards never waits on the lock of the front end's RecordStore; the file's locks keep
// it apart from every other writer. Used by one thread at a time. Failures throw
// RecordStoreError; nothing is printed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordStoreError.h"
#include "RecordTypes.h"

namespace KelmorToolSet {

// The finished rows that wait to be sent.
struct ForwardingBacklog {
    int64_t rows = 0;
    // When the first of them (by id: the earliest begun) ended, or began when it has no end
    // (FormatIsoTime form).
    std::optional<std::string> since;
};

// Rows not yet sent, read in id order.
struct UnsentRows {
    std::vector<Record> rows;      // the finished ones, oldest id first
    std::vector<int64_t> running;  // ids of those still running: to be looked at again later
    int64_t last = 0;              // the highest id read; 0 when none
};

class ForwardingLedger {
public:
    // Opens the store at `path`, which a RecordStore has opened (and so brought forward)
    // before. Throws RecordStoreError, also for a store too old to know about forwarding.
    explicit ForwardingLedger(const std::string& path);
    ~ForwardingLedger();
    ForwardingLedger(const ForwardingLedger&) = delete;
    ForwardingLedger& operator=(const ForwardingLedger&) = delete;

    // The store's identity: a UUID made once, when the store got forwarding.
    std::string Identity();
    // Read from the figure the store keeps as rows change, and the first waiting row: as
    // quick with a week's backlog as with none.
    ForwardingBacklog Backlog();
    // Up to `limit` rows not yet sent whose ids are above `after` (a cursor: the `last` of the
    // read before), running ones included, oldest id first. Each call reads only what it
    // returns, however many rows wait.
    UnsentRows UnsentAfter(int64_t after, int64_t limit);
    // Those of `ids` that are not yet sent: finished, or still running.
    UnsentRows UnsentAmong(const std::vector<int64_t>& ids);
    // The finished rows among the first `limit` not yet sent.
    std::vector<Record> Unsent(int64_t limit);
    // Makes the rows read by Unsent durable before they leave: once the central database has
    // a row, a power cut must not take it from the store (under synchronous=NORMAL the
    // newest commits can go), or the store would give its id to another row. Call between
    // Unsent and sending.
    void NoteSending(const std::vector<int64_t>& ids);
    // Notes that the central database holds these rows (ids from Unsent).
    void MarkSent(const std::vector<int64_t>& ids);

    // The central database the store forwards to, as shown to people (password masked);
    // empty when it never forwarded.
    std::string Destination();
    void SetDestination(const std::string& shownUrl);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace KelmorToolSet
