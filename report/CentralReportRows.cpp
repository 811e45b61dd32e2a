#include "ReportSources.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <unordered_map>
#include <memory>
#include <chrono>
#include <numeric>
#include <tuple>
#include <vector>

#include "CentralBlocks.h"
#include "CentralTimeText.h"
#include "ReceiverLastLine.h"
#include "central/CentralRows.h"
#include "central/CentralSchema.h"
#include "records/IsoTime.h"
#include "records/RecordFields.h"
#include "central/PgConnection.h"

namespace KelmorToolSet {

namespace {

// The central reader's own wait for each exchange, as the records questions give it.
constexpr auto kAnswerTime = std::chrono::seconds(30);
// Rows a batch: each batch is one round trip.
constexpr int kFetchRows = 10000;
// Connections that read at once: one server process finds and writes a million rows more
// slowly than this side reckons them.
constexpr std::size_t kReaders = 3;
// Blocks of time handed round the connections: small enough that a connection reads its next
// one while the others' are reckoned (a busy day has some 20 000 rows in half an hour), few
// enough that a long range costs few round trips.
constexpr auto kBlockSpan = std::chrono::minutes(30);
constexpr int64_t kMostBlocks = 64;
// What the server may take to sort the rows in store order in memory (a day of a busy
// factory's rows is some 250 MB as the server sorts them; the rest goes through its files).
constexpr const char* kSortMemory = "256MB";

PgConnection::Clock::time_point Deadline()
{
    return PgConnection::Clock::now() + kAnswerTime;
}

// The report covers every row its filter names: no page of them.
RecordFilter WithoutLimit(RecordFilter filter)
{
    filter.limit.reset();
    filter.offset.reset();
    return filter;
}

// The two orders the rows can be read in. By time: what the index on started_at gives
// without sorting a million rows, read by several connections a block of time each, which
// is the store's own order as long as no station's clock went back (StoreOrder checks).
// By store: (station, store_id, submitted_by, id), the order each store wrote its rows in,
// sorted by the server in one cursor. Rows another login put under a store's id are not that
// store's: the store is the store_id with the login that delivered it.
enum class RowOrder { Time, Store };

// The report's columns as the central table holds them, then what says which store holds the
// row, its id, the receiver's text (only for a failure, where it says why; the rest of the
// rows' texts would be most of the bytes) and the login that delivered it. Values come in
// binary form (see CentralTimeText.h), the store's identity as text. In time order TiedRows
// puts rows of the same millisecond in key order.
const std::vector<const RecordColumn*>& Columns()
{
    static const std::vector<const RecordColumn*> columns = ReportColumns(kCentral);
    return columns;
}

int StoreColumn()
{
    return static_cast<int>(Columns().size());
}
int IdColumn()
{
    return StoreColumn() + 1;
}
int ReceiverTextColumn()
{
    return StoreColumn() + 2;
}
int SubmittedByColumn()
{
    return StoreColumn() + 3;
}

std::string SelectReportSql(const RecordFilter& filter, RowOrder order, const std::string& more = "")
{
    std::string list;
    for (const RecordColumn* column : Columns())
        list += (list.empty() ? "SELECT " : ", ") + std::string(column->name);
    return list +
           ", store_id::text || ' ' || submitted_by, id, CASE WHEN result = 'failed' THEN receiver_text END, "
           "submitted_by FROM upgrades" +
           CentralWhereSql(filter) + more +
           (order == RowOrder::Time ? " ORDER BY upgrades.started_at"
                                    : " ORDER BY station, store_id, submitted_by, id");
}

// The filter's range cut into blocks on whole milliseconds, so that rows of one millisecond
// (TiedRows) never straddle two. A range open at either end is one block, and so are the rows
// in store order, which only one sorted cursor gives.
std::vector<CentralBlocks::Block> Blocks(const RecordFilter& filter, RowOrder order)
{
    const PgConnection::Params params = CentralFilterParams(filter);
    if (!filter.since || !filter.until || order == RowOrder::Store)
        return {{SelectReportSql(filter, order), params}};
    using Ms = std::chrono::milliseconds;
    const int64_t first = std::chrono::floor<Ms>(filter.since->time_since_epoch()).count();
    const int64_t span = std::chrono::floor<Ms>(filter.until->time_since_epoch()).count() - first + 1;
    const int64_t count = std::clamp<int64_t>(span / Ms(kBlockSpan).count(), 1, kMostBlocks);
    if (count == 1)
        return {{SelectReportSql(filter, order), params}};
    // The first block starts at the range's start and the last ends a millisecond past its
    // end: every block takes both bounds, and the filter's own bounds still hold.
    const std::string between = " AND started_at >= $" + std::to_string(params.size() + 1) +
                                "::timestamptz AND started_at < $" + std::to_string(params.size() + 2) + "::timestamptz";
    const auto bound = [&](int64_t i) { return FormatIsoMilliseconds(first + span * i / count); };
    std::vector<CentralBlocks::Block> blocks;
    for (int64_t i = 0; i < count; ++i) {
        CentralBlocks::Block block{SelectReportSql(filter, order, between), params};
        block.params.emplace_back(bound(i));
        block.params.emplace_back(bound(i + 1));
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// A snapshot's name as the server gives it ("00000003-0000001B-1"), checked before it goes
// into a statement that takes no parameters.
std::string SnapshotName(const PgConnection& db, const std::string& name)
{
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
    });
    if (!plain)
        throw CentralError("central database " + db.ShownUrl() + ": the server named its snapshot oddly: " + name);
    return name;
}

std::string RecordsTime(const std::string& shownUrl, int64_t serverTime)
{
    std::optional<std::string> time = RecordsTimeFromServer(serverTime);
    if (!time)
        throw CentralError("central database " + shownUrl + ": a row's time cannot be written as the records' time (" +
                           std::to_string(serverTime) + " microseconds from 2000-01-01)");
    return std::move(*time);
}

std::string Text(const PgResult& batch, int i, int column)
{
    return std::string(batch.Bytes(i, column));
}

// The central table does not keep when the process that wrote a row started, only which
// store: the rows of one store and process id count as one run. A session still needs rising
// entries of one unit on one port, so two runs merge only where a restarted program went on
// with the same unit's next entry.
ReportRow ReadRow(const PgConnection& db, const PgResult& batch, int i)
{
    ReportRow row;
    int index = 0;
    for (const RecordColumn* column : Columns()) {
        if (batch.IsNull(i, index))
            column->assign(row, std::monostate());
        else if (column->kind == ColumnKind::Time)
            column->assign(row, std::string_view(RecordsTime(db.ShownUrl(), batch.BinaryInteger(i, index))));
        else if (column->kind == ColumnKind::Integer)
            column->assign(row, batch.BinaryInteger(i, index));
        else
            column->assign(row, batch.Bytes(i, index));
        ++index;
    }
    row.store = Text(batch, i, StoreColumn());
    if (!batch.IsNull(i, ReceiverTextColumn()))
        row.receiverLastLine = ReceiverLastLine(batch.Bytes(i, ReceiverTextColumn()));
    row.submittedBy = Text(batch, i, SubmittedByColumn());
    return row;
}

// Rows started in the same millisecond, held until a later one comes and then handed on in
// the order of their key (store, id): the order the store itself gives them in.
class TiedRows {
public:
    using Sink = std::function<void(const ReportRow&, int64_t id)>;
    explicit TiedRows(Sink sink) : sink_(std::move(sink)) {}

    void Add(ReportRow row, int64_t id)
    {
        if (!rows_.empty() && rows_.back().startedAt != row.startedAt)
            Flush();
        rows_.push_back(std::move(row));
        ids_.push_back(id);
    }

    void Flush()
    {
        if (rows_.size() == 1) {
            sink_(rows_.front(), ids_.front());
        } else {
            std::vector<std::size_t> order(rows_.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
                return std::tie(rows_[a].store, ids_[a]) < std::tie(rows_[b].store, ids_[b]);
            });
            for (std::size_t i : order)
                sink_(rows_[i], ids_[i]);
        }
        rows_.clear();
        ids_.clear();
    }

private:
    Sink sink_;
    std::vector<ReportRow> rows_;
    std::vector<int64_t> ids_;
};

// Rows in time order are in each store's own order unless a station's clock went back while
// it wrote them: then a store's id comes lower than one before it, and the rows must be read
// again in store order.
struct OutOfStoreOrder {};

class StoreOrder {
public:
    void Check(const std::string& store, int64_t id)
    {
        const auto [last, added] = lastId_.try_emplace(store, id);
        if (added)
            return;
        if (id < last->second)
            throw OutOfStoreOrder{};
        last->second = id;
    }

private:
    std::unordered_map<std::string, int64_t> lastId_;
};

void ReadRows(const CentralAddress& address, const RecordFilter& filter, const ReportRowSink& sink, RowOrder order)
{
    std::atomic<bool> stop{false};
    const auto giveUp = [&stop] { return stop.load(); };
    PgConnection db(address, Deadline(), giveUp);
    if (!ReadableCentralTable(db, Deadline()))
        return;
    std::vector<CentralBlocks::Block> blocks = Blocks(WithoutLimit(filter), order);
    // Every connection reads the snapshot of the first: the rows as they stood at one moment,
    // however many connections read them.
    db.Execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", Deadline());
    // The server sorts the rows in store order itself: in memory rather than through files.
    if (order == RowOrder::Store)
        db.Execute("SET LOCAL work_mem = '" + std::string(kSortMemory) + "'", Deadline());
    std::vector<std::unique_ptr<PgConnection>> others;
    if (blocks.size() > 1) {
        const std::string snapshot = SnapshotName(db, db.Execute("SELECT pg_export_snapshot()", Deadline()).Text(0, 0));
        while (others.size() + 1 < std::min(kReaders, blocks.size())) {
            others.push_back(std::make_unique<PgConnection>(address, Deadline(), giveUp));
            others.back()->Execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", Deadline());
            others.back()->Execute("SET TRANSACTION SNAPSHOT '" + snapshot + "'", Deadline());
        }
    }
    std::vector<PgConnection*> readers = {&db};
    for (const auto& other : others)
        readers.push_back(other.get());
    {
        CentralBlocks batches(readers, std::move(blocks), kFetchRows, kAnswerTime, stop);
        StoreOrder storeOrder;
        TiedRows tied([&](const ReportRow& row, int64_t id) {
            storeOrder.Check(row.store, id);
            sink(row);
        });
        while (const std::optional<PgResult> batch = batches.Next())
            for (int i = 0; i < batch->Rows(); ++i) {
                if (order == RowOrder::Store)
                    sink(ReadRow(db, *batch, i));
                else
                    tied.Add(ReadRow(db, *batch, i), batch->BinaryInteger(i, IdColumn()));
            }
        tied.Flush();
    }
    for (PgConnection* reader : readers)
        reader->Execute("COMMIT", Deadline());
}

}  // namespace

void ReadCentralReportRows(const CentralAddress& address, const RecordFilter& filter, const ReportRowSink& sink,
                           const std::function<void()>& restart)
{
    try {
        ReadRows(address, filter, sink, RowOrder::Time);
        return;
    } catch (const OutOfStoreOrder&) {
    }
    restart();
    ReadRows(address, filter, sink, RowOrder::Store);
}

void ReadCentralReportRows(const CentralAddress& address, const RecordFilter& filter, const ReportRowSink& sink)
{
    ReadRows(address, filter, sink, RowOrder::Store);
}

void ReadCentralReportRows(const std::string& url, const RecordFilter& filter, const ReportRowSink& sink)
{
    ReadRows(CentralAddress(url), filter, sink, RowOrder::Store);
}

}  // namespace KelmorToolSet
