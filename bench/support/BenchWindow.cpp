#include "BenchWindow.h"

#include <stdexcept>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/grid.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "DravenholtApp.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLineInfo.h"
#include "wxGridCellProgressRenderer.h"

namespace bench {

using namespace KelmorToolSet;

namespace {

constexpr int kUsedColumn = 2;

// Draws as the window's progress cells do, and counts each drawing.
class CountingProgressRenderer : public wxGridCellProgressRenderer {
public:
    explicit CountingProgressRenderer(std::shared_ptr<uint64_t> draws) : draws_(std::move(draws)) {}

    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override
    {
        ++*draws_;
        wxGridCellProgressRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
    }
    wxGridCellRenderer* Clone() const override { return new CountingProgressRenderer(draws_); }

private:
    std::shared_ptr<uint64_t> draws_;
};

class LoopDeadline : public wxTimer {
public:
    explicit LoopDeadline(wxEventLoopBase& loop) : loop_(loop) {}
    void Notify() override
    {
        passed = true;
        loop_.ScheduleExit();
    }
    bool passed = false;

private:
    wxEventLoopBase& loop_;
};

}  // namespace

Toolkit::Toolkit()
{
    // The application sees a bare program name: the bench's own arguments must not pass for
    // a file named on the command line.
    static int argc = 1;
    static char name[] = "bench_window";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new DravenholtApp);
    started_ = wxEntryStart(argc, argv);
    // Every window opened registers the image handlers again; the notes about that are noise.
    wxLog::SetLogLevel(wxLOG_Info);
}

Toolkit::~Toolkit()
{
    if (started_)
        wxEntryCleanup();
}

OpenWindow::OpenWindow()
{
    // Events of an earlier window's lines must not reach this one.
    wxTheApp->DeletePendingEvents();
    if (!static_cast<DravenholtApp*>(wxTheApp)->OnInit())
        throw std::runtime_error("the application would not start");
    for (auto node = wxTopLevelWindows.GetLast(); node && !window_; node = node->GetPrevious()) {
        auto* frame = dynamic_cast<UpgradeF*>(node->GetData());
        if (frame && !wxTheApp->IsScheduledForDestruction(frame))
            window_ = frame;
    }
    if (!window_)
        throw std::runtime_error("the application opened no window");
}

OpenWindow::~OpenWindow()
{
    window_->Close(true);
    wxTheApp->ProcessIdle();  // deletes the closed window
    wxTheApp->DeletePendingEvents();
}

EventWatch::EventWatch()
{
    for (int32_t line = 0; line < GetLineManager().LineCount(); ++line)
        GetLineManager().LineInfo(line)->AddObserver(this);
}

EventWatch::~EventWatch()
{
    for (int32_t line = 0; line < GetLineManager().LineCount(); ++line)
        GetLineManager().LineInfo(line)->RemoveObserver(this);
}

void EventWatch::OnEvent(int32_t, int32_t code, int32_t)
{
    ++handled_;
    if (code >= 0 && code < kCodes)
        ++counts_[code];
    if (loop_ && Reached())
        loop_->ScheduleExit();
}

bool EventWatch::RunUntil(int32_t code, uint32_t count, std::chrono::seconds limit)
{
    awaitedCode_ = code;
    awaitedCount_ = count;
    if (Reached())
        return true;
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    LoopDeadline deadline(loop);
    deadline.StartOnce(static_cast<int>(std::chrono::milliseconds(limit).count()));
    loop_ = &loop;
    loop.Run();
    loop_ = nullptr;
    return !deadline.passed;
}

void CountProgressDraws(wxGrid& grid, const std::shared_ptr<uint64_t>& draws)
{
    wxGridCellAttr* column = grid.GetTable()->GetAttr(0, kProgressColumn, wxGridCellAttr::Col);
    if (!column)
        throw std::runtime_error("the progress column has no attribute");
    column->SetRenderer(new CountingProgressRenderer(draws));
    // The grid's cached cell attributes still hold the old renderer; setting the column's
    // attribute again drops them. Takes our reference.
    grid.SetColAttr(kProgressColumn, column);
}

int RowsInView(wxGrid& grid)
{
    int rows = 0;
    for (int row = 0; row < grid.GetNumberRows(); ++row)
        rows += grid.IsVisible(row, kProgressColumn, false) ? 1 : 0;
    return rows;
}

void UntickFirstLine(UpgradeF& window)
{
    // What the check-box editor does on a click: store the value, then tell the grid's parents.
    wxGrid* grid = window.Grid();
    grid->SetCellValue(0, kUsedColumn, wxString());
    wxGridEvent changed(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, 0, kUsedColumn);
    grid->HandleWindowEvent(changed);
}

}  // namespace bench
