#include "ReportSources.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <tuple>
#include <vector>

#include "CentralBatches.h"
#include "CentralTimeText.h"
#include "ReceiverLastLine.h"
#include "central/CentralRows.h"
#include "central/CentralSchema.h"
#include "central/PgConnection.h"

namespace KelmorToolSet {

namespace {

// The central reader's own wait for each exchange, as the records questions give it.
constexpr auto kAnswerTime = std::chrono::seconds(30);
// Large batches: a day of a busy line is a million rows, and each batch is one round trip.
constexpr int kFetchRows = 20000;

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

// Only what a ReportRow holds, in ReadRow's order. The receiver's text travels only for a
// failure, where it says why; the rest of the rows' texts would be most of the bytes. Times
// come in the server's own form (see CentralTimeText.h). Ordered by time alone, which the
// index on started_at gives without sorting a million rows; TiedRows puts rows of the same
// millisecond in key order.
std::string SelectReportSql(const RecordFilter& filter)
{
    return "SELECT station, port, port_label, started_at, ended_at, result, duration_ms, unit_id, scanned_code, "
           "entry_index, software_version, store_id, id, CASE WHEN result = 'failed' THEN receiver_text END "
           "FROM upgrades" +
           CentralWhereSql(filter) + " ORDER BY upgrades.started_at";
}

std::string RecordsTime(const std::string& shownUrl, const std::string& serverText)
{
    std::optional<std::string> time = RecordsTimeFromServer(serverText);
    if (!time)
        throw CentralError("central database " + shownUrl + ": a row's time cannot be read: " + serverText);
    return std::move(*time);
}

std::optional<int64_t> OptionalNumber(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return static_cast<int64_t>(std::stoll(*text));
}

// The central table does not keep which run of a program wrote a row, only which store: the
// rows of one store count as one run. A session still needs rising entries of one unit on
// one port, so two runs merge only where a restarted program went on with the same unit's
// next entry.
ReportRow ReadRow(const PgConnection& db, const PgResult& batch, int i)
{
    ReportRow row;
    row.station = batch.Text(i, 0);
    row.port = batch.Text(i, 1);
    row.portLabel = batch.Value(i, 2);
    row.startedAt = RecordsTime(db.ShownUrl(), batch.Text(i, 3));
    if (const std::optional<std::string> ended = batch.Value(i, 4))
        row.endedAt = RecordsTime(db.ShownUrl(), *ended);
    row.result = batch.Text(i, 5);
    row.durationMs = OptionalNumber(batch.Value(i, 6));
    row.unitId = batch.Value(i, 7);
    row.scannedCode = batch.Value(i, 8);
    row.entryIndex = batch.Number(i, 9);
    row.softwareVersion = batch.Text(i, 10);
    row.processStart = batch.Text(i, 11);
    if (const std::optional<std::string> receiverText = batch.Value(i, 13))
        row.receiverLastLine = ReceiverLastLine(*receiverText);
    return row;
}

// Rows started in the same millisecond, held until a later one comes and then handed on in
// the order of their key (store, id): the order the store itself gives them in.
class TiedRows {
public:
    explicit TiedRows(const ReportRowSink& sink) : sink_(sink) {}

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
            sink_(rows_.front());
        } else {
            std::vector<std::size_t> order(rows_.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
                return std::tie(rows_[a].processStart, ids_[a]) < std::tie(rows_[b].processStart, ids_[b]);
            });
            for (std::size_t i : order)
                sink_(rows_[i]);
        }
        rows_.clear();
        ids_.clear();
    }

private:
    const ReportRowSink& sink_;
    std::vector<ReportRow> rows_;
    std::vector<int64_t> ids_;
};

}  // namespace

void ReadCentralReportRows(const std::string& url, const RecordFilter& filter, const ReportRowSink& sink)
{
    std::atomic<bool> stop{false};
    PgConnection db(url, Deadline(), [&stop] { return stop.load(); });
    if (!ReadableCentralTable(db, Deadline()))
        return;
    const RecordFilter covered = WithoutLimit(filter);
    // A cursor: a million rows never sit in memory at once, on either side. The session's
    // zone and style fix the form the server writes times in, for this transaction only.
    db.Execute("BEGIN READ ONLY", Deadline());
    db.Execute("SET LOCAL TimeZone = 'UTC'", Deadline());
    db.Execute("SET LOCAL DateStyle = 'ISO, YMD'", Deadline());
    db.Execute("DECLARE report_rows NO SCROLL CURSOR FOR " + SelectReportSql(covered), CentralFilterParams(covered),
               Deadline());
    {
        CentralBatches batches(db, "report_rows", kFetchRows, kAnswerTime, stop);
        TiedRows tied(sink);
        while (const std::optional<PgResult> batch = batches.Next())
            for (int i = 0; i < batch->Rows(); ++i)
                tied.Add(ReadRow(db, *batch, i), batch->Number(i, 12));
        tied.Flush();
    }
    db.Execute("COMMIT", Deadline());
}

}  // namespace KelmorToolSet
