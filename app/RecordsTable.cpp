/*
 * Feeds the records grid from the store without loading every row at once. Reload counts what the
 * filter selects and tells the grid; GetValue then goes through RowAt to Page, which reads a slice
 * of rows when one of them is asked for and isn't held. A few pages are kept, and the one read
 * longest ago makes way for a new one. A failed read is remembered, and no further page is read
 * until the next Reload.
 */
#include "RecordsTable.h"

#include <algorithm>
#include <climits>

#include "records/RecordStore.h"

using namespace KelmorToolSet;

namespace {

// Enough pages for a screenful on either side of a page boundary, and a few to scroll back to.
constexpr std::size_t kKeptPages = 8;

struct Column {
    const char* label;
    wxString (*text)(const Record&);
};

wxString Text(const std::string& text)
{
    return wxString::FromUTF8(text);
}

wxString Number(int64_t number)
{
    // int64_t is plain long on some platforms, while %lld needs long long.
    return wxString::Format(wxT("%lld"), static_cast<long long>(number));
}

// The order here is the order on screen. kResultColumn and kFileColumn are positions in this list
// and must change with it when a column is added or moved before them. A port COM3 with the label
// "left" shows as "left=COM3".
const Column kColumns[] = {
    {"Started (UTC)", [](const Record& r) { return Text(r.startedAt); }},
    {"Port", [](const Record& r) { return Text(r.portLabel ? *r.portLabel + "=" + r.port : r.port); }},
    {"Result", [](const Record& r) { return Text(r.result); }},
    // The unit: its own id, else the code scanned for it.
    {"Unit", [](const Record& r) { return Text(r.unitId ? *r.unitId : r.scannedCode.value_or("")); }},
    {"File", [](const Record& r) { return Text(r.filePath); }},
    {"Entry", [](const Record& r) { return Number(r.entryIndex); }},
    {"Version", [](const Record& r) { return Text(r.softwareVersion); }},
    {"Type", [](const Record& r) { return Text(r.dataTypeName); }},
    {"Bytes", [](const Record& r) { return Number(r.bytesSent); }},
    {"ms", [](const Record& r) { return r.durationMs ? Number(*r.durationMs) : wxString(); }},
    {"Program", [](const Record& r) { return Text(r.program); }},
    {"Station", [](const Record& r) { return Text(r.station); }},
    {"Id", [](const Record& r) { return Number(r.id); }},
};
constexpr int kColumnCount = static_cast<int>(sizeof kColumns / sizeof kColumns[0]);
constexpr int kResultColumn = 2;
constexpr int kFileColumn = 4;

}  // namespace

int RecordsTable::GetNumberCols()
{
    return kColumnCount;
}

wxString RecordsTable::WidestKnownText(int col)
{
    if (col != kResultColumn)
        return wxString();
    std::string longest;
    // Walks the enum by number from Running to Incomplete; a result added outside that span
    // wouldn't be measured.
    for (int result = static_cast<int>(AttemptResult::Running); result <= static_cast<int>(AttemptResult::Incomplete);
         ++result) {
        const std::string word = ResultName(static_cast<AttemptResult>(result));
        if (word.size() > longest.size())
            longest = word;
    }
    return wxString::FromUTF8(longest);
}

int RecordsTable::StretchColumn()
{
    return kFileColumn;
}

wxString RecordsTable::GetColLabelValue(int col)
{
    return col >= 0 && col < kColumnCount ? wxGetTranslation(kColumns[col].label) : wxString();
}

std::string RecordsTable::Reload(std::shared_ptr<RecordStore> store, const RecordFilter& filter)
{
    store_ = std::move(store);
    filter_ = filter;
    pages_.clear();
    readOrder_.clear();
    readFailure_.reset();
    const int before = rows_;
    std::string problem;
    int64_t count = 0;
    if (store_) {
        try {
            count = store_->Count(filter_);
        } catch (const std::exception& error) {
            problem = error.what();
        }
    }
    // The grid counts rows in int, so a larger count is cut to INT_MAX. After a failed count it is
    // 0, and the grid is emptied.
    rows_ = static_cast<int>(std::min<int64_t>(count, INT_MAX));
    TellGrid(before, rows_);
    return problem;
}

void RecordsTable::TellGrid(int before, int after)
{
    wxGrid* grid = GetView();
    if (!grid)
        return;
    if (after > before) {
        wxGridTableMessage appended(this, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, after - before);
        grid->ProcessTableMessage(appended);
    } else if (after < before) {
        // Rows go from the end: 12 down to 9 deletes 3 rows starting at row 9.
        wxGridTableMessage deleted(this, wxGRIDTABLE_NOTIFY_ROWS_DELETED, after, before - after);
        grid->ProcessTableMessage(deleted);
    }
    // Newest first: a new row moves every other one down.
    grid->ForceRefresh();
}

const std::vector<Record>* RecordsTable::Page(int64_t page)
{
    const auto found = pages_.find(page);
    if (found != pages_.end())
        return &found->second;
    // Without the failure test, each cell painted would run the failing query again.
    if (!store_ || readFailure_)
        return nullptr;
    RecordFilter slice = filter_;
    slice.limit = kPageRows;
    slice.offset = page * kPageRows;
    std::vector<Record> rows;
    try {
        rows = store_->Query(slice);
    } catch (const std::exception& error) {
        readFailure_ = error.what();
        if (onReadFailure_)
            onReadFailure_();
        return nullptr;
    }
    if (readOrder_.size() >= kKeptPages) {
        // Goes by the order of reading, not of use, and before the insertion, so at most
        // kKeptPages are held. Pointers to records of the dropped page are invalid from here on.
        pages_.erase(readOrder_.front());
        readOrder_.pop_front();
    }
    readOrder_.push_back(page);
    const std::vector<Record>& kept = pages_[page] = std::move(rows);
    if (onRowsRead_ && !kept.empty())
        onRowsRead_(static_cast<int>(page * kPageRows), static_cast<int>(page * kPageRows + kept.size() - 1));
    return &kept;
}

// The pointer lasts until its page is dropped or the table is reloaded. Row kPageRows + 5 is entry
// 5 of page 1. A page can hold fewer rows than the count promised, so the index is checked as
// well.
const Record* RecordsTable::RowAt(int row)
{
    if (row < 0 || row >= rows_)
        return nullptr;
    const std::vector<Record>* page = Page(row / kPageRows);
    const std::size_t index = static_cast<std::size_t>(row % kPageRows);
    return page && index < page->size() ? &(*page)[index] : nullptr;
}

wxString RecordsTable::GetValue(int row, int col)
{
    const Record* record = RowAt(row);
    if (!record || col < 0 || col >= kColumnCount)
        return wxString();
    return kColumns[col].text(*record);
}
