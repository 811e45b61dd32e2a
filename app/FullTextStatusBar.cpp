/*
 * Switches the tool tip between the first field's whole text and the given tip, deciding again
 * when that text or the bar's size changes.
 */
#include "FullTextStatusBar.h"

FullTextStatusBar::FullTextStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& tip)
    : wxStatusBar(parent, id, style), tip_(tip)
{
    SetToolTip(tip_);
    Bind(wxEVT_SIZE, &FullTextStatusBar::OnSize, this);
}

void FullTextStatusBar::DoUpdateStatusText(int number)
{
    wxStatusBar::DoUpdateStatusText(number);
    if (number == 0)
        ShowTip();
}

void FullTextStatusBar::OnSize(wxSizeEvent& event)
{
    // Without Skip() the base class would not handle the resize.
    event.Skip();
    // The fields take their new widths in the bar's own handler, after this one.
    CallAfter([this] { ShowTip(); });
}

bool FullTextStatusBar::FirstFieldCut()
{
    wxRect field;
    if (GetFieldsCount() == 0 || !GetFieldRect(0, field))
        return false;
    // The border comes off both sides: a field 200 wide with a border of 2 leaves 196, so a text
    // 197 wide counts as cut.
    return GetTextExtent(GetStatusText(0)).x > field.width - 2 * GetBorderX();
}

void FullTextStatusBar::ShowTip()
{
    const wxString tip = FirstFieldCut() ? GetStatusText(0) : tip_;
    if (GetToolTipText() != tip)
        SetToolTip(tip);
}
