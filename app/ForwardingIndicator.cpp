#include "ForwardingIndicator.h"

#include <wx/statusbr.h>

#include "RecordKeeping.h"
#include "central/ForwardingText.h"

namespace {
constexpr int kRefreshMs = 2000;
}

ForwardingIndicator::ForwardingIndicator(wxStatusBar* statusBar, const RecordKeeping& records)
    : statusBar_(statusBar), records_(records)
{
    if (!records_.Forwarding())
        return;
    const int widths[] = {-2, -1};
    statusBar_->SetFieldsCount(2, widths);
    Notify();
    Start(kRefreshMs);
}

void ForwardingIndicator::Notify()
{
    const auto status = records_.Forwarding();
    if (!status)
        return;
    const std::string waiting = KelmorToolSet::WaitingText(*status);
    std::string text = waiting.empty() ? "central: all records sent" : "central: " + waiting;
    if (!status->problem.empty())
        text += " (" + status->problem + ")";
    statusBar_->SetStatusText(wxString::FromUTF8(text), 1);
    statusBar_->SetToolTip(wxString::FromUTF8("forwarding to " + status->destination));
}
