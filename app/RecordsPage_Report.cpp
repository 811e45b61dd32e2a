// The Records page's Report…: the line report of the rows the filters select, written whole
// as one HTML page in the temporary folder, then shown in the browser. The temporary folder
// is shared with every other account: the page goes into a new file of its own, which nobody
// else can read, and never through a name someone planted there.
#include <chrono>

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "Dialogs.h"
#include "PrivateFile.h"
#include "RecordKeeping.h"
#include "RecordsPage.h"
#include "records/RecordStore.h"
#include "report/ReportDocument.h"
#include "report/ReportHtml.h"
#include "report/ReportScope.h"
#include "report/ReportSources.h"

using namespace KelmorToolSet;

namespace {

// A report of filters that name no time covers the last day: a shift and the one before.
constexpr auto kUnboundedSpan = std::chrono::hours(24);

bool OpenInBrowser(const std::string& path)
{
    return wxLaunchDefaultBrowser(wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(path))));
}

// Named by when it was made, so the reports of a day lie side by side in order.
std::string ReportName()
{
    return wxDateTime::Now().Format(wxT("upgradetool-report-%Y%m%d-%H%M%S.html")).utf8_string();
}

}  // namespace

void RecordsPage::SetReportOpener(ReportOpener opener)
{
    openReport_ = std::move(opener);
}

RecordFilter RecordsPage::ReportFilter() const
{
    RecordFilter filter = appliedFilter_;
    // The rows a report counts are every row of its span, not the page's first screenful.
    filter.limit.reset();
    filter.offset.reset();
    if (!filter.until)
        filter.until = RecordClock::now();
    if (!filter.since)
        filter.since = *filter.until - kUnboundedSpan;
    return filter;
}

std::string RecordsPage::WriteWhole(const std::string& html)
{
    // The browser is never handed half a page: it is given the file once it is written whole.
    const wxString folder = wxFileName::GetTempDir();
    const std::string name = ReportName();
    const std::string path = WriteNewPrivateFile(folder.utf8_string(), name, html);
    if (path.empty())
        GetDialogs().ShowMessage(this,
                                 wxString::Format(_("Cannot write %s."),
                                                  wxFileName(folder, wxString::FromUTF8(name)).GetFullPath()),
                                 _("Report"), true);
    return path;
}

std::string RecordsPage::WriteReport()
{
    if (!Reload())
        return std::string();
    const std::shared_ptr<RecordStore> store = records_.Store();
    if (!store) {
        GetDialogs().ShowMessage(this, _("No record of upgrades: ") + wxString::FromUTF8(records_.Problem()),
                                 _("Report"), true);
        return std::string();
    }
    std::string html;
    try {
        const wxBusyCursor busy;
        const RecordFilter filter = ReportFilter();
        ReportBuilder builder(ReportScope{filter, "local", store->Path()});
        ReadLocalReportRows(store->Path(), filter, [&builder](const ReportRow& row) { builder.Add(row); });
        html = ReportHtml(builder.Document());
    } catch (const std::exception& error) {
        GetDialogs().ShowMessage(this, wxString::FromUTF8(error.what()), _("Report"), true);
        return std::string();
    }
    const std::string path = WriteWhole(html);
    if (path.empty())
        return std::string();
    const bool shown = openReport_ ? openReport_(path) : OpenInBrowser(path);
    SayInStatusBar(wxString::Format(shown ? _("Report written to %s") : _("Report written to %s; no browser opened it"),
                                    wxString::FromUTF8(path)));
    return path;
}

void RecordsPage::SayInStatusBar(const wxString& text)
{
    if (auto* frame = wxDynamicCast(wxGetTopLevelParent(this), wxFrame); frame && frame->GetStatusBar())
        frame->SetStatusText(text, 0);
}

void RecordsPage::OnReport(wxCommandEvent&)
{
    WriteReport();
}
