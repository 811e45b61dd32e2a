#pragma once
// The Records page's rows straight from the store: the grid asks for cells, the table reads
// the page of rows they fall on (a few pages are kept), so a store of a million rows shows
// as quickly as one of ten. GUI thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/grid.h>

#include "records/RecordTypes.h"

namespace KelmorToolSet {
class RecordStore;
}

class RecordsTable : public wxGridTableBase {
public:
    static constexpr int kPageRows = 100;

    // Counts the rows `filter` selects in `store` (empty: none) afresh, forgets the pages
    // read before (and a page that failed to read) and tells the grid how many rows there are
    // now. A store that fails to read shows no rows; the reason is returned (empty when it read).
    std::string Reload(std::shared_ptr<KelmorToolSet::RecordStore> store, const KelmorToolSet::RecordFilter& filter);

    // Told once when a page of rows could not be read (ReadFailure says why): the grid asks
    // for every cell it paints, and after a failed read the table asks the store nothing more
    // until the next Reload. Called while the grid paints.
    void OnReadFailure(std::function<void()> listener) { onReadFailure_ = std::move(listener); }
    // Why reading a page failed since the last Reload; empty while every read went well.
    const std::optional<std::string>& ReadFailure() const { return readFailure_; }
    // Told each time rows `first` to `last` were read from the store (so their texts can be
    // measured). Called while the grid paints.
    void OnRowsRead(std::function<void(int first, int last)> listener) { onRowsRead_ = std::move(listener); }

    // The row the grid shows at `row`; null when there is none (or it cannot be read).
    const KelmorToolSet::Record* RowAt(int row);

    int GetNumberRows() override { return rows_; }
    int GetNumberCols() override;
    wxString GetValue(int row, int col) override;
    void SetValue(int, int, const wxString&) override {}
    bool IsEmptyCell(int row, int col) override { return GetValue(row, col).empty(); }
    wxString GetColLabelValue(int col) override;
    // The widest text a column can hold whatever rows are read (the Result column's longest
    // word); empty when that depends on the rows alone.
    static wxString WidestKnownText(int col);
    // The column whose texts run longest (paths), given the room the others leave.
    static int StretchColumn();

private:
    const std::vector<KelmorToolSet::Record>* Page(int64_t page);
    void TellGrid(int before, int after);

    std::shared_ptr<KelmorToolSet::RecordStore> store_;
    KelmorToolSet::RecordFilter filter_;
    int rows_ = 0;
    std::map<int64_t, std::vector<KelmorToolSet::Record>> pages_;
    std::deque<int64_t> readOrder_;
    std::optional<std::string> readFailure_;
    std::function<void()> onReadFailure_;
    std::function<void(int, int)> onRowsRead_;
};
