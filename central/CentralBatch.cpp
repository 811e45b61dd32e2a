#include "CentralBatch.h"

#include <map>
#include <set>
#include <utility>

#include "CentralRows.h"
#include "Utf8Text.h"

namespace KelmorToolSet {

namespace {

// A row's central key within one store: the station as the server holds it, and the id.
using RowKey = std::pair<std::string, int64_t>;

RowKey KeyOf(const Record& row)
{
    return {ValidUtf8(row.station), row.id};
}

}  // namespace

void StartBatch(PgConnection& central, const std::string& storeIdentity, const std::vector<Record>& rows,
                PgConnection::Clock::time_point deadline)
{
    central.Send(InsertRowsSql(), InsertRowsParams(storeIdentity, rows), deadline);
}

BatchOutcome FinishBatch(PgConnection& central, const std::string& storeIdentity, const std::vector<Record>& rows,
                         PgConnection::Clock::time_point deadline)
{
    BatchOutcome outcome;
    const PgResult inserted = central.Collect(deadline);
    std::set<RowKey> wentIn;
    for (int i = 0; i < inserted.Rows(); ++i)
        wentIn.insert({inserted.Text(i, 0), inserted.Number(i, 1)});

    std::vector<const Record*> there;
    std::vector<int64_t> thereIds;
    for (const Record& row : rows) {
        if (wentIn.count(KeyOf(row))) {
            outcome.stored.push_back(row.id);
        } else {
            there.push_back(&row);
            thereIds.push_back(row.id);
        }
    }
    if (there.empty())
        return outcome;

    // The rows the table kept, to compare with what was sent in their place.
    const PgResult kept = central.Execute(SelectStoredRowsSql(), StoredRowsParams(storeIdentity, thereIds), deadline);
    std::map<RowKey, Record> keptRows;
    for (int i = 0; i < kept.Rows(); ++i) {
        Record row = ReadCentralRecord(kept, i);
        RowKey key{row.station, row.id};
        keptRows.emplace(std::move(key), std::move(row));
    }
    for (const Record* row : there) {
        // Not among this login's rows: removed since the insert (an administrator put the
        // table right); held, and sent again later.
        const auto found = keptRows.find(KeyOf(*row));
        const bool same = found != keptRows.end() && SameAsSent(*row, found->second);
        (same ? outcome.stored : outcome.different).push_back(row->id);
    }
    return outcome;
}

}  // namespace KelmorToolSet
