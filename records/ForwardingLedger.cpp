#include "ForwardingLedger.h"

#include "IsoTime.h"
#include "RecordQuery.h"
#include "RecordStatements.h"
#include "SqliteDatabase.h"
#include "SqliteWrites.h"

namespace KelmorToolSet {

namespace {

// The forwarder's writes are short; a front end that finishes a row goes first.
constexpr int kBusyTimeoutMs = 5000;
// The first schema version that has forwarding.
constexpr int kForwardingVersion = 2;
// The first that keeps the count of rows waiting to be sent.
constexpr int kBacklogFigureVersion = 6;

// For a store no program of this version has opened yet.
const char* const kCountUnsentSql =
    "SELECT count(*) FROM upgrades WHERE forwarded_at IS NULL AND result <> 'running'";

std::string JsonArray(const std::vector<int64_t>& ids)
{
    std::string list = "[";
    for (int64_t id : ids)
        list += (list.size() > 1 ? "," : "") + std::to_string(id);
    return list + "]";
}

// Sorts the rows a statement reads into finished and running, in the order read.
UnsentRows ReadUnsent(SqliteStatement& select)
{
    UnsentRows unsent;
    while (select.Step()) {
        Record row = ReadRecord(select);
        unsent.last = row.id;
        if (row.result == ResultName(AttemptResult::Running))
            unsent.running.push_back(row.id);
        else
            unsent.rows.push_back(std::move(row));
    }
    return unsent;
}

}  // namespace

struct ForwardingLedger::Impl {
    explicit Impl(const std::string& p) : path(p), db(p, kBusyTimeoutMs) {}

    template <typename Body>
    void Read(Body body)
    {
        try {
            RetryWhileBusy(body);
        } catch (const SqliteError& error) {
            throw RecordStoreError(path, "read", error);
        }
    }

    template <typename Body>
    void Write(Body body)
    {
        try {
            WriteTransaction(db, body);
        } catch (const SqliteError& error) {
            throw RecordStoreError(path, "write", error);
        }
    }

    std::string InfoValue(const char* name)
    {
        std::string value;
        Read([&] {
            SqliteStatement select = db.Prepare("SELECT value FROM store_info WHERE name = ?");
            select.Bind(1, std::string(name));
            value = select.Step() ? select.Text(0) : std::string();
        });
        return value;
    }

    std::string path;
    SqliteDatabase db;
    int version = 0;
};

ForwardingLedger::ForwardingLedger(const std::string& path)
{
    int version = 0;
    try {
        impl_ = std::make_unique<Impl>(path);
        // Every commit of this connection reaches the disk before it returns: see NoteSending.
        impl_->db.Execute("PRAGMA synchronous = FULL");
        RetryWhileBusy([&] { version = std::stoi(impl_->db.PragmaText("user_version")); });
        impl_->version = version;
    } catch (const SqliteError& error) {
        throw RecordStoreError(path, "open", error);
    }
    if (version < kForwardingVersion)
        throw RecordStoreError(path, "open", "it is not a records store with forwarding (schema " +
                                                 std::to_string(version) + ")");
}

ForwardingLedger::~ForwardingLedger() = default;

std::string ForwardingLedger::Identity()
{
    return impl_->InfoValue("identity");
}

ForwardingBacklog ForwardingLedger::Backlog()
{
    ForwardingBacklog backlog;
    const bool figureKept = impl_->version >= kBacklogFigureVersion;
    impl_->Read([&] {
        SqliteStatement count = impl_->db.Prepare(figureKept ? UnsentCountSql() : kCountUnsentSql);
        backlog.rows = count.Step() ? count.Int(0) : 0;
        SqliteStatement oldest = impl_->db.Prepare(OldestUnsentSql());
        oldest.Bind(1, int64_t{0});
        backlog.since = oldest.Step() ? oldest.OptionalText(0) : std::nullopt;
    });
    return backlog;
}

UnsentRows ForwardingLedger::UnsentAfter(int64_t after, int64_t limit)
{
    UnsentRows unsent;
    impl_->Read([&] {
        SqliteStatement select = impl_->db.Prepare(UnsentAfterSql());
        select.Bind(1, after);
        select.Bind(2, limit);
        unsent = ReadUnsent(select);
    });
    return unsent;
}

UnsentRows ForwardingLedger::UnsentAmong(const std::vector<int64_t>& ids)
{
    UnsentRows unsent;
    if (ids.empty())
        return unsent;
    // One parameter however many: a JSON array.
    const std::string list = JsonArray(ids);
    impl_->Read([&] {
        SqliteStatement select = impl_->db.Prepare(UnsentAmongSql());
        select.Bind(1, list);
        unsent = ReadUnsent(select);
    });
    return unsent;
}

std::vector<Record> ForwardingLedger::Unsent(int64_t limit)
{
    return UnsentAfter(0, limit).rows;
}

void ForwardingLedger::NoteSending(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return;
    // A commit on this connection syncs the store's log; the log only grows until a checkpoint,
    // so the sync makes every earlier commit of every program durable with it. What is
    // written only says what went last.
    const std::string batch = "ids " + std::to_string(ids.front()) + ".." + std::to_string(ids.back()) + " at " +
                              FormatIsoTime(RecordClock::now());
    impl_->Write([&] {
        SqliteStatement upsert = impl_->db.Prepare(
            "INSERT INTO store_info (name, value) VALUES ('forwarding_batch', ?1) "
            "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
        upsert.Bind(1, batch);
        upsert.Step();
    });
}

void ForwardingLedger::MarkSent(const std::vector<int64_t>& ids)
{
    const std::string now = FormatIsoTime(RecordClock::now());
    // Row by row, not by id range: a row inside the range that finished after the batch was
    // read has not been sent.
    impl_->Write([&] {
        SqliteStatement mark = impl_->db.Prepare(MarkSentSql());
        mark.Bind(1, now);
        for (int64_t id : ids) {
            mark.Bind(2, id);
            mark.Step();
            mark.Reset();
        }
    });
}

std::string ForwardingLedger::Destination()
{
    return impl_->InfoValue("central");
}

void ForwardingLedger::SetDestination(const std::string& shownUrl)
{
    impl_->Write([&] {
        SqliteStatement upsert = impl_->db.Prepare(
            "INSERT INTO store_info (name, value) VALUES ('central', ?1) "
            "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
        upsert.Bind(1, shownUrl);
        upsert.Step();
    });
}

}  // namespace KelmorToolSet
