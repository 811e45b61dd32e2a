/*
 * Keeps the history of attempts in one SQLite file. Construction makes the file, opens the
 * connection, brings the schema up to date, prepares the statements used again and again, and
 * closes rows left by programs that no longer run. Begin then writes a running row and returns the
 * id by which Finish, NameUnit and AddTextAfterResult find it. Methods that use the connection
 * hold one mutex, since they share it and its prepared statements. Reads go through Retry and
 * changes through Write, which both turn SqliteError into RecordStoreError.
 */
#include "RecordStore.h"

#include <filesystem>
#include <mutex>
#include <sqlite3.h>

#include "FileAccess.h"
#include "LeftBetweenEntries.h"
#include "LockWaits.h"
#include "RecordQuery.h"
#include "RecordRows.h"
#include "RecordSchema.h"
#include "RecordStatements.h"
#include "RecordsFolder.h"
#include "SqliteDatabase.h"
#include "SqliteWrites.h"
#include "SystemIdentity.h"

namespace KelmorToolSet {

namespace {

// Each try waits this long for another program's lock (see SqliteWrites.h for the retries).
constexpr int kBusyTimeoutMs = 5000;

// SQLite says only that it cannot open or write the file; the file system says why.
RecordStoreError Failure(const std::string& path, const char* action, const SqliteError& error)
{
    // When the file system finds nothing wrong (0), SQLite's own error is reported after all.
    if (error.Code() == SQLITE_CANTOPEN || error.Code() == SQLITE_READONLY)
        if (const int systemError = WriteAccessError(path))
            return RecordStoreError(path, action, RecordStoreError::ReasonForSystemError(systemError));
    return RecordStoreError(path, action, error);
}

// Rows name units, files and people's stations: the store is made readable by its owner
// alone, in a folder only its owner may enter when this program makes the folder. A folder
// that was there is left as it is; what it lets others do goes back as a note.
std::string CreateStoreFile(const std::string& path)
{
    // A bare file name has an empty parent: no folder is made then, and the current one, ".", is
    // checked instead.
    const std::string folder = std::filesystem::u8path(path).parent_path().u8string();
    // Starts as true so that the current folder, which MakePrivateFolders is not asked about,
    // counts as already there.
    bool existed = true;
    if (!folder.empty())
        if (const std::error_code error = MakePrivateFolders(folder, existed))
            throw RecordStoreError(path, "open", "cannot create the folder " + folder + ": " + error.message());
    if (const std::error_code error = MakePrivateFile(path))
        throw RecordStoreError(path, "open", error.category() == std::generic_category()
                                                 ? RecordStoreError::ReasonForSystemError(error.value())
                                                 : error.message());
    const std::string shown = folder.empty() ? std::string(".") : folder;
    const std::string access = existed ? OpenToOthers(shown) : std::string();
    return access.empty() ? std::string()
                          : "the records folder " + shown + " (" + access + ") lets other accounts in; it is left as it is";
}

// Runs `statement` with `row`'s values and returns how many rows it changed.
int RunWith(SqliteDatabase& db, SqliteStatement& statement, const Record& row)
{
    // The statement is shared by successive calls and tries, so values of an earlier row are
    // cleared before this row's are bound.
    statement.Clear();
    BindRecordValues(statement, row);
    statement.Step();
    const int changed = db.Changes();
    statement.Reset();
    return changed;
}

}  // namespace

// The state behind the store. Its own methods do not take `lock`; the public methods take it
// before they call them.
struct RecordStore::Impl {
    Impl(const std::string& p, RecordStoreOptions o)
        : path(p), options(std::move(o)), db(p, kBusyTimeoutMs), lockWaits(db.Handle(), kBusyTimeoutMs)
    {
    }

    // A clock given in the options replaces the system's, for the stamps of Begin and Finish
    // alike.
    RecordClock::time_point Now() const { return options.clock ? options.clock() : RecordClock::now(); }

    // Runs `body` until it succeeds, again while another program holds the file locked.
    template <typename Body>
    void Retry(const char* action, Body body)
    {
        // `body` may run several times, so it must reset whatever it fills in outside itself.
        try {
            RetryWhileBusy(body);
        } catch (const SqliteError& error) {
            throw Failure(path, action, error);
        }
    }

    template <typename Body>
    void Write(const char* action, Body body)
    {
        // Only SqliteError is translated. An error the body throws for its own reason, such as
        // Finish's missing row, passes through as it is.
        try {
            WriteTransaction(db, body);
        } catch (const SqliteError& error) {
            throw Failure(path, action, error);
        }
    }

    void Open();
    int MarkInterrupted();
    int EndUnitsLeftBetweenEntries();

    std::string path;
    RecordStoreOptions options;
    // Must stay above `lockWaits`, which is built from its handle: members are initialized in the
    // order they are declared, not in that of the initializer list.
    SqliteDatabase db;
    // Another program's lock, told apart from the store's own slow work.
    LockWaits lockWaits;
    ProcessIdentity self = ThisProcess();
    std::mutex lock;
    // Declared after `db` so that they are destroyed before it: SQLite wants statements finalized
    // before their connection closes.
    std::unique_ptr<SqliteStatement> insert, finish, nameUnit, addText, rowById, earlierOk;
    std::string folderNote;
};

void RecordStore::Impl::Open()
{
    // A power cut may cost the last moments' rows but never damages the file; syncing every
    // commit would put a disk flush into every line's path.
    Retry("open", [&] {
        db.PragmaText("journal_mode = WAL");
        db.Execute("PRAGMA synchronous = NORMAL");
    });
    int found = 0;
    Write("open", [&] { found = MigrateSchema(db, RecordSchemaSteps()); });
    // Checked before anything is prepared or swept, so this program writes no rows into a store
    // whose rules it does not know.
    if (found > SchemaVersion())
        throw RecordStoreError(path, "open",
                               "it was made by a newer version of the tool (schema " + std::to_string(found) +
                                   ", this one knows " + std::to_string(SchemaVersion()) + ")");
    try {
        insert = std::make_unique<SqliteStatement>(db.Prepare(InsertRowSql()));
        finish = std::make_unique<SqliteStatement>(db.Prepare(FinishRowSql()));
        nameUnit = std::make_unique<SqliteStatement>(db.Prepare(NameUnitSql()));
        addText = std::make_unique<SqliteStatement>(db.Prepare(AddTextAfterResultSql()));
        rowById = std::make_unique<SqliteStatement>(db.Prepare(SelectRowByIdSql()));
        earlierOk = std::make_unique<SqliteStatement>(db.Prepare(EarlierOkSql()));
    } catch (const SqliteError& error) {
        throw Failure(path, "open", error);
    }
    // Runs without the mutex: the constructor has not returned, so no other thread can have the
    // store yet.
    MarkInterrupted();
}

// Lists the dead programs' rows first and marks them in a transaction of their own. Between the
// two another program may sweep the same station: if both list row 7, the second UPDATE finds it
// no longer running, changes nothing and adds 0 to the count.
int RecordStore::Impl::MarkInterrupted()
{
    std::vector<int64_t> ended;
    Retry("read", [&] {
        // A retried read starts over; without this the ids of the broken-off try would be listed
        // twice.
        ended.clear();
        SqliteStatement running = db.Prepare(RunningRowsSql());
        running.Bind(1, options.station);
        // Process id and start marker are compared together, so a new process that was given an
        // old id does not keep a dead row running.
        while (running.Step())
            if (!ProcessStillRuns({running.Int(1), running.Text(2)}))
                ended.push_back(running.Int(0));
    });
    int marked = 0;
    // With nothing to mark no transaction is opened, so the sweep does not ask for the write lock.
    if (!ended.empty())
        Write("write", [&] {
            marked = 0;
            SqliteStatement mark = db.Prepare(MarkInterruptedSql());
            for (int64_t id : ended) {
                mark.Bind(1, id);
                mark.Step();
                marked += db.Changes();
                // SQLite refuses new values for a statement that has been stepped and not reset.
                mark.Reset();
            }
        });
    return marked + EndUnitsLeftBetweenEntries();
}

// A program killed between a package's entries left no running row, only the unit's last ok
// one: the entry that followed gets its interrupted row (LeftBetweenEntries.h).
int RecordStore::Impl::EndUnitsLeftBetweenEntries()
{
    std::vector<UnitLeftBetweenEntries> left;
    Retry("read", [&] { left = FindUnitsLeftBetweenEntries(db, options.station); });
    int written = 0;
    if (!left.empty())
        Write("write", [&] { written = RecordEntriesNeverTaken(db, left); });
    return written;
}

RecordStore::RecordStore(const std::string& path, RecordStoreOptions options)
{
    // Comes before the connection opens, so that SQLite finds a private file and does not create
    // one with the default permissions.
    std::string folderNote = CreateStoreFile(path);
    // Settled before the options move into Impl: new rows and the sweep both use this name, and
    // the sweep finds only rows whose station equals it.
    if (options.station.empty())
        options.station = HostName();
    try {
        impl_ = std::make_unique<Impl>(path, std::move(options));
    } catch (const SqliteError& error) {
        throw Failure(path, "open", error);
    }
    impl_->folderNote = std::move(folderNote);
    impl_->Open();
}

// Defined here because deleting Impl needs its full definition.
RecordStore::~RecordStore() = default;

RecordClock::time_point RecordStore::Now() const
{
    return impl_->Now();
}

int64_t RecordStore::Begin(const AttemptStart& start)
{
    // The time is taken before the mutex, so waiting for another thread does not shift the stamp.
    return Begin(start, impl_->Now());
}

int64_t RecordStore::Begin(const AttemptStart& start, RecordClock::time_point at)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    const Record row = RunningRow(start, at, impl_->options, impl_->self);
    int64_t id = 0;
    impl_->Write("write", [&] {
        RunWith(impl_->db, *impl_->insert, row);
        // Read inside the same transaction and under the mutex, so no other insert on this
        // connection can come between.
        id = impl_->db.LastInsertId();
    });
    return id;
}

void RecordStore::Finish(int64_t id, const AttemptEnd& end)
{
    Finish(id, end, impl_->Now());
}

// The row is found by id alone, whatever its result, so finishing it again overwrites the earlier
// end. A unit id left unset keeps the one NameUnit wrote.
void RecordStore::Finish(int64_t id, const AttemptEnd& end, RecordClock::time_point at)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    const Record row = EndedRow(id, end, at, kReceiverTextLimit);
    impl_->Write("write", [&] {
        // No row changed means the id is unknown; the throw leaves the transaction body and
        // reaches the caller.
        if (RunWith(impl_->db, *impl_->finish, row) == 0)
            throw RecordStoreError(impl_->path, "write", "there is no attempt numbered " + std::to_string(id));
    });
}

void RecordStore::NameUnit(int64_t id, const std::string& unitId)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    // Only parameters that the statement names are bound, so the fields left blank here do not
    // overwrite the stored row.
    Record row;
    row.id = id;
    row.unitId = unitId;
    impl_->Write("write", [&] {
        if (RunWith(impl_->db, *impl_->nameUnit, row) == 0)
            throw RecordStoreError(impl_->path, "write", "there is no attempt numbered " + std::to_string(id));
    });
}

// Unlike Finish, it does not report a row it left alone: one that is unknown, still running or
// already sent. The new text is cut here, and the statement cuts the joined text again.
void RecordStore::AddTextAfterResult(int64_t id, const std::string& text)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    Record row;
    row.id = id;
    row.receiverText = KeepNewestText(text, kReceiverTextLimit);
    impl_->Write("write", [&] { RunWith(impl_->db, *impl_->addText, row); });
}

// Returns nullopt when no row has this id.
std::optional<Record> RecordStore::Row(int64_t id)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    SqliteStatement& select = *impl_->rowById;
    std::optional<Record> row;
    impl_->Retry("read", [&] {
        select.Clear();
        select.Bind(1, id);
        row.reset();
        if (select.Step())
            row = ReadRecord(select);
        // Ends the read at once; a statement left standing on a row would keep its snapshot of the
        // database open.
        select.Reset();
    });
    return row;
}

std::optional<std::string> RecordStore::EarlierOk(const std::string& unit, const std::string& fileSha256,
                                                  int64_t entryIndex, RecordClock::time_point before)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    SqliteStatement& select = *impl_->earlierOk;
    std::optional<std::string> endedAt;
    impl_->Retry("read", [&] {
        select.Clear();
        select.Bind(1, unit);
        select.Bind(2, fileSha256);
        select.Bind(3, entryIndex);
        // Goes in as the kind of text RunningRow stores, since SQLite compares the two as strings.
        // The comparison is strict, so an attempt asking with its own start time does not find
        // itself.
        select.Bind(4, FormatIsoTime(before));
        endedAt.reset();
        if (select.Step())
            endedAt = select.Text(0);
        select.Reset();
    });
    return endedAt;
}

std::chrono::steady_clock::time_point RecordStore::LastLockWait() const
{
    return impl_->lockWaits.Last();
}

// Holds the whole result in memory. It leaves the mutex to ForEach: taking it here too would
// deadlock, as std::mutex is not recursive.
std::vector<Record> RecordStore::Query(const RecordFilter& filter)
{
    std::vector<Record> records;
    ForEach(filter, [&](const Record& record) {
        records.push_back(record);
        return true;
    });
    return records;
}

// `row` is called with the mutex held, so it must not call back into methods of this store that
// take it. Returning false ends the walk without an error.
void RecordStore::ForEach(const RecordFilter& filter, const std::function<bool(const Record&)>& row)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    bool delivered = false;
    // Once a row has gone out a retry would repeat it, so only a walk that has not begun
    // is retried.
    impl_->Retry("read", [&] {
        SqliteStatement select = impl_->db.Prepare(SelectRecordsSql(filter));
        BindRecordFilter(select, filter);
        try {
            while (select.Step()) {
                // Set before the callback runs, so that a row counts as delivered however the
                // callback ends.
                delivered = true;
                if (!row(ReadRecord(select)))
                    return;
            }
        } catch (const SqliteError& error) {
            // A lock met before the first row is rethrown as SqliteError, which lets Retry try
            // again; after the third row, say, the error leaves as RecordStoreError and ends the
            // walk.
            if (delivered)
                throw Failure(impl_->path, "read", error);
            throw;
        }
    });
}

int64_t RecordStore::Count(const RecordFilter& filter)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    // Works on a copy without paging: a filter with limit 10 and offset 20 that matches 57 rows
    // counts 57.
    RecordFilter unlimited = filter;
    unlimited.limit.reset();
    unlimited.offset.reset();
    int64_t count = 0;
    impl_->Retry("read", [&] {
        SqliteStatement select = impl_->db.Prepare(CountRecordsSql(unlimited));
        BindRecordFilter(select, unlimited);
        count = select.Step() ? select.Int(0) : 0;
    });
    return count;
}

std::vector<SummaryRow> RecordStore::Summarize(const RecordFilter& filter)
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    RecordFilter unlimited = filter;
    unlimited.limit.reset();
    std::vector<SummaryRow> rows;
    impl_->Retry("read", [&] {
        // Drops the groups of a broken-off try, which would otherwise appear twice.
        rows.clear();
        SqliteStatement select = impl_->db.Prepare(SummarizeRecordsSql(unlimited));
        BindRecordFilter(select, unlimited);
        while (select.Step()) {
            SummaryRow row;
            // Read by position: the order must stay that of SummarizeRecordsSql.
            row.day = select.Text(0);
            row.port = select.Text(1);
            row.ok = select.Int(2);
            row.failed = select.Int(3);
            row.other = select.Int(4);
            rows.push_back(row);
        }
    });
    return rows;
}

// Returns the rows marked plus the rows written for units left between entries.
int RecordStore::MarkInterrupted()
{
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->MarkInterrupted();
}

const std::string& RecordStore::Path() const
{
    return impl_->path;
}

const RecordStoreOptions& RecordStore::Options() const
{
    return impl_->options;
}

const std::string& RecordStore::FolderNote() const
{
    // Empty when there is nothing to tell about the folder.
    return impl_->folderNote;
}

// The version is the number of steps, seven now, so appending a step raises it by itself. Removing
// or merging steps would make existing files look newer than the program, and Open would refuse
// them.
int RecordStore::SchemaVersion()
{
    return static_cast<int>(RecordSchemaSteps().size());
}

}  // namespace KelmorToolSet
