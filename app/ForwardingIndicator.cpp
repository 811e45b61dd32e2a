/*
 * Reads the forwarding status on a timer and writes it into the status bar's second field, with
 * the destination and any warning in the tool tip.
 */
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
    // Negative widths are proportions: two thirds for the first field, one third for the new one.
    const int widths[] = {-2, -1};
    statusBar_->SetFieldsCount(2, widths);
    // Fills the field at once; the timer's first tick comes only after 2000 ms.
    Notify();
    Start(kRefreshMs);
}

void ForwardingIndicator::Notify()
{
    const auto status = records_.Forwarding();
    if (!status)
        return;
    const std::string waiting = KelmorToolSet::WaitingText(*status);
    // An address used only because the job allows it says so on the field itself.
    const std::string name = status->warning.empty() ? "central: " : "central (not verified): ";
    std::string text = name + (waiting.empty() ? "all records sent" : waiting);
    // With nothing waiting and the problem "timeout", the field reads "central: all records sent
    // (timeout)".
    if (!status->problem.empty())
        text += " (" + status->problem + ")";
    statusBar_->SetStatusText(wxString::FromUTF8(text), 1);
    const std::string tip = "forwarding to " + status->destination;
    statusBar_->SetToolTip(wxString::FromUTF8(status->warning.empty() ? tip : tip + "\n" + status->warning));
}
