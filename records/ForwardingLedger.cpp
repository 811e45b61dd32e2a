#include "ForwardingLedger.h"

#include "IsoTime.h"
#include "RecordQuery.h"
#include "SqliteDatabase.h"
#include "SqliteWrites.h"

namespace KelmorToolSet {

namespace {

// The forwarder's writes are short; a front end that finishes a row goes first.
constexpr int kBusyTimeoutMs = 5000;
// The first schema version that has forwarding.
constexpr int kForwardingVersion = 2;

const char* const kBacklogSql =
    "SELECT count(*), min(coalesce(ended_at, started_at)) FROM upgrades "
    "WHERE forwarded_at IS NULL AND result <> 'running'";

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
};

ForwardingLedger::ForwardingLedger(const std::string& path)
{
    int version = 0;
    try {
        impl_ = std::make_unique<Impl>(path);
        // Every commit of this connection reaches the disk before it returns: see NoteSending.
        impl_->db.Execute("PRAGMA synchronous = FULL");
        RetryWhileBusy([&] { version = std::stoi(impl_->db.PragmaText("user_version")); });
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
    impl_->Read([&] {
        SqliteStatement select = impl_->db.Prepare(kBacklogSql);
        select.Step();
        backlog.rows = select.Int(0);
        backlog.since = select.OptionalText(1);
    });
    return backlog;
}

std::vector<Record> ForwardingLedger::Unsent(int64_t limit, const std::vector<int64_t>& passOver)
{
    // One parameter however many: a JSON array.
    std::string list = "[";
    for (int64_t id : passOver)
        list += (list.size() > 1 ? "," : "") + std::to_string(id);
    list += "]";
    std::vector<Record> rows;
    impl_->Read([&] {
        rows.clear();
        SqliteStatement select = impl_->db.Prepare(SelectUnsentSql());
        select.Bind(1, limit);
        select.Bind(2, list);
        while (select.Step())
            rows.push_back(ReadRecord(select));
    });
    return rows;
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
        SqliteStatement mark = impl_->db.Prepare("UPDATE upgrades SET forwarded_at = ?1 WHERE id = ?2");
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
