#pragma once
// The record of every upgrade attempt: one row per entry sent to one receiver, in an SQLite
// file that several programs (the window, any number of upgradectl) write at once. A row is
// begun `running` when the receiver takes the header and finished when the attempt ends; a
// program killed in between leaves `running` rows, which the next program to open the store
// on the same station marks `interrupted`; one killed between a package's entries leaves the
// unit's ok row for an earlier entry, and that program writes the entry that followed as
// `interrupted`.
//
// Every call may be made from any thread; calls on one object are serialized by its own
// lock. Each process opens its own object; the file's locks keep processes apart (busy
// time-out, then whole transactions retried), so no row is lost while others write.
// Failures throw RecordStoreError with the operator's reason; nothing is printed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "IsoTime.h"
#include "RecordStoreError.h"
#include "RecordTypes.h"

namespace KelmorToolSet {

struct RecordStoreOptions {
    std::string program = "upgradectl";   // "upgradetool" or "upgradectl"
    std::string version;                  // the program's version
    std::string station;                  // empty: this machine's host name
    // Where times come from; empty: the system clock. Tests and imports set their own.
    std::function<RecordClock::time_point()> clock;
};

class RecordStore {
public:
    // The newest 16 KiB of what a receiver printed are kept.
    static constexpr std::size_t kReceiverTextLimit = 16 * 1024;

    // Opens the store at `path`, creating its folder (0700) and the file (0600) when missing
    // (an existing folder or file is left as it is), brings an older schema forward and marks
    // this station's `running` rows whose writer no longer runs as `interrupted` (and the units
    // such writers left between entries, as MarkInterrupted does). Throws RecordStoreError (for
    // a file made by a newer program too).
    explicit RecordStore(const std::string& path, RecordStoreOptions options = {});
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Writes a `running` row stamped `at` (now when not given) and returns its id. Throws
    // RecordStoreError.
    int64_t Begin(const AttemptStart& start);
    int64_t Begin(const AttemptStart& start, RecordClock::time_point at);
    // Ends the row `id` (from Begin) at `at` (now when not given): result, end time, duration,
    // figures, the receiver's text, and the unit id when `end` has one (else the row keeps
    // its own). Throws RecordStoreError, also when there is no such row.
    void Finish(int64_t id, const AttemptEnd& end);
    void Finish(int64_t id, const AttemptEnd& end, RecordClock::time_point at);
    // Sets the unit id of the row `id` now, while its attempt still runs, so that the row
    // says which unit it is for even if the program dies before Finish. Throws
    // RecordStoreError, also when there is no such row.
    void NameUnit(int64_t id, const std::string& unitId);
    // Adds what the receiver printed after its attempt's result to the finished row `id`
    // (the newest 16 KiB are kept), unless the row has gone to the central database already:
    // a row sent is never changed. Throws RecordStoreError.
    void AddTextAfterResult(int64_t id, const std::string& text);
    // The store's clock (the system clock unless the options gave another): a writer that
    // writes later stamps a row with the time it was handed the row.
    RecordClock::time_point Now() const;

    // The row `id`, none when there is no such row. Throws RecordStoreError.
    std::optional<Record> Row(int64_t id);
    // Whether the unit (by its unit id or scanned code) took entry `entryIndex` of the file
    // `fileSha256` with result ok in an attempt that started before `before`: the newest such
    // row's end (its start when it has none), none when it never did. Answered from the unit's
    // own rows, however long the history. Throws RecordStoreError.
    std::optional<std::string> EarlierOk(const std::string& unit, const std::string& fileSha256, int64_t entryIndex,
                                         RecordClock::time_point before);

    // The rows the filter selects, newest first (by started_at, then id). Throws RecordStoreError.
    std::vector<Record> Query(const RecordFilter& filter);
    // The same rows one at a time, for exports too big to hold; `row` returns false to stop.
    // The store's lock is held throughout, so `row` must not call this object; a program
    // that records while it exports uses a second RecordStore. Throws RecordStoreError.
    void ForEach(const RecordFilter& filter, const std::function<bool(const Record&)>& row);
    // How many rows the filter selects, its limit and offset aside. Throws RecordStoreError.
    int64_t Count(const RecordFilter& filter);
    // Counts per UTC day and port of the rows the filter selects (its limit is ignored),
    // newest day first, ports in name order. Throws RecordStoreError.
    std::vector<SummaryRow> Summarize(const RecordFilter& filter);

    // Marks this station's `running` rows of ended writers `interrupted` again (opening
    // does it once), and gives a unit such a writer left between a package's entries an
    // `interrupted` row for the entry that followed (LeftBetweenEntries.h); returns how many
    // rows it marked and wrote. Throws RecordStoreError.
    int MarkInterrupted();

    const std::string& Path() const;
    // As opened: the station (this machine's name when none was given), program and version.
    const RecordStoreOptions& Options() const;
    // When a call on this object last waited for another program's lock (the clock's epoch
    // when none ever did). Any thread, without waiting: a writer whose call takes long asks it
    // to tell another program's lock from the store's own slow work.
    std::chrono::steady_clock::time_point LastLockWait() const;
    // When the store's folder was there before and lets other accounts in, what to tell the
    // operator about it ("the records folder F (mode 0755) lets other accounts in; it is
    // left as it is"); else empty. The folder is never changed: others may rely on it.
    const std::string& FolderNote() const;
    // The schema version this program writes (PRAGMA user_version).
    static int SchemaVersion();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace KelmorToolSet
