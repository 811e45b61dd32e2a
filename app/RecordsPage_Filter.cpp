// The Records page's filter fields: what they hold, whether it reads, and the words for the
// filter the rows were selected by.
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wrapsizer.h>

#include "RecordsPage.h"
#include "engine/LineManagerInstance.h"
#include "records/IsoTime.h"
#include "records/StablePortName.h"

using namespace KelmorToolSet;

namespace {

// Shown untranslated, because Filter hands the chosen word to ResultFromName. The "any result"
// entry in front of them is added separately.
const char* const kResults[] = {"running", "ok", "failed", "canceled", "port-lost", "timeout", "interrupted"};

// A field that does not read: pink behind the text, as a form marks what it refuses.
const wxColour kMarkedField(255, 205, 205);

// A function and not a constant, so the translation is looked up at each call and not at program
// start, before a language is set.
wxString SinceHint()
{
    return _("started at or after: an ISO date or date-time, UTC (2026-12-15 or 2026-12-15T07:16)");
}

wxString UntilHint()
{
    return _("started at or before: a date takes in the whole day");
}

// Wide enough for the text it should hold, in the field's own font.
wxSize FieldFor(wxWindow* parent, const wxString& sample)
{
    return wxSize(parent->GetTextExtent(sample).x + 40, -1);
}

}  // namespace

// Compares the texts, not what they select: one port typed under two of its names counts as two
// filters, and ShowRowsOf then measures the columns afresh and drops the selection.
bool RecordsPage::FilterTexts::operator==(const FilterTexts& other) const
{
    return port == other.port && result == other.result && since == other.since && until == other.until &&
           unit == other.unit;
}

wxSizer* RecordsPage::CreateFilterFields()
{
    port_ = new wxComboBox(this, ID_RECORDS_PORT, wxEmptyString, wxDefaultPosition, wxSize(160, -1), 0, nullptr,
                           wxTE_PROCESS_ENTER);
    // The empty entry lets the operator go back to every port from the list.
    port_->Append(wxEmptyString);
    for (int32_t i = 0; i < GetLineManager().LineCount(); ++i)
        port_->Append(wxString::FromUTF8(StablePortName(GetLineManager().PortName(i))));
    port_->SetToolTip(_("only this port (empty: every port)"));
    result_ = new wxChoice(this, ID_RECORDS_RESULT, wxDefaultPosition, wxDefaultSize);
    // Must stay at index 0: TextsNow reads that index as no result filter, and SetFilterTexts
    // falls back to it.
    result_->Append(_("any result"));
    for (const char* result : kResults)
        result_->Append(result);
    result_->SetSelection(0);
    since_ = new wxTextCtrl(this, ID_RECORDS_SINCE, wxEmptyString, wxDefaultPosition,
                            FieldFor(this, wxT("2026-12-15T07:16")), wxTE_PROCESS_ENTER);
    since_->SetToolTip(SinceHint());
    until_ = new wxTextCtrl(this, ID_RECORDS_UNTIL, wxEmptyString, wxDefaultPosition,
                            FieldFor(this, wxT("2026-12-15T07:16")), wxTE_PROCESS_ENTER);
    until_->SetToolTip(UntilHint());
    unit_ = new wxTextCtrl(this, ID_RECORDS_UNIT, wxEmptyString, wxDefaultPosition, wxSize(120, -1), wxTE_PROCESS_ENTER);
    unit_->SetToolTip(_("only this unit: its own id or its scanned code (empty: every unit)"));

    // Label and field stay together; the pairs wrap onto more lines when the page is narrow.
    wxWrapSizer* fields = new wxWrapSizer(wxHORIZONTAL);
    const std::pair<const char*, wxWindow*> pairs[] = {
        {"Port", port_}, {"Result", result_}, {"From", since_}, {"To", until_}, {"Unit", unit_}};
    for (const auto& [label, field] : pairs) {
        wxBoxSizer* pair = new wxBoxSizer(wxHORIZONTAL);
        pair->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        pair->Add(field, 0, wxALIGN_CENTER_VERTICAL);
        fields->Add(pair, 0, wxRIGHT | wxBOTTOM, 8);
    }
    return fields;
}

// Only fills the fields; the rows change at the next Reload. The unit field is left as it is. A
// result word the list doesn't hold, or an empty one, selects "any result".
void RecordsPage::SetFilterTexts(const wxString& port, const wxString& result, const wxString& since,
                                 const wxString& until)
{
    port_->SetValue(port);
    const int found = result_->FindString(result);
    result_->SetSelection(found == wxNOT_FOUND ? 0 : found);
    since_->SetValue(since);
    until_->SetValue(until);
}

void RecordsPage::SetUnitFilter(const wxString& unit)
{
    unit_->SetValue(unit);
}

// Blanks at the ends are dropped, so "COM3" with a trailing space is the same filter as without.
// "any result" becomes an empty text, so its translated label never reaches ResultFromName or the
// description.
RecordsPage::FilterTexts RecordsPage::TextsNow() const
{
    FilterTexts texts;
    texts.port = port_->GetValue().Strip(wxString::both);
    texts.result = result_->GetSelection() > 0 ? result_->GetStringSelection() : wxString();
    texts.since = since_->GetValue().Strip(wxString::both);
    texts.until = until_->GetValue().Strip(wxString::both);
    texts.unit = unit_->GetValue().Strip(wxString::both);
    return texts;
}

// An empty problem takes the mark off and puts the field's own hint back in the tip, so this must
// be called for fields that read as well as for those that don't.
void RecordsPage::MarkField(wxTextCtrl* field, const wxString& problem, const wxString& hint)
{
    if (problem.empty()) {
        field->SetBackgroundColour(wxNullColour);
        field->SetToolTip(hint);
    } else {
        field->SetBackgroundColour(kMarkedField);
        field->SetToolTip(problem + wxT("\n") + _("The rows shown keep the filter before."));
    }
    field->Refresh();
}

// Only a time that doesn't parse makes this return nothing; port, result and unit are taken as
// they stand. It changes the marks and the count line but not the rows or applied_, so the caller
// decides whether the filter is used.
std::optional<RecordFilter> RecordsPage::Filter()
{
    const FilterTexts texts = TextsNow();
    RecordFilter filter;
    const std::string port = texts.port.utf8_string();
    if (!port.empty()) {
        // Recorded under the stable name; the name the operator types finds it too.
        filter.ports.push_back(port);
        // A name that is already the stable one goes in once, not twice.
        if (StablePortName(port) != port)
            filter.ports.push_back(StablePortName(port));
    }
    if (!texts.result.empty())
        filter.result = ResultFromName(texts.result.utf8_string());
    if (!texts.unit.empty())
        filter.unit = texts.unit.utf8_string();

    wxString firstProblem;
    const struct {
        wxTextCtrl* field;
        wxString text;
        TimeBound bound;
        wxString hint;
    } times[] = {{since_, texts.since, TimeBound::Start, SinceHint()}, {until_, texts.until, TimeBound::End, UntilHint()}};
    // Both fields are gone through even when the first fails, so each gets or loses its mark. With
    // From "yesterday" and To "2026-12-15", From turns pink, To loses any mark it had, and the
    // message quotes "yesterday".
    for (const auto& time : times) {
        // An empty field is no bound and no error; the same empty value for a field with text in
        // it means the text didn't parse.
        const std::optional<RecordClock::time_point> when =
            time.text.empty() ? std::nullopt : ParseIsoTime(time.text.utf8_string(), time.bound);
        wxString problem;
        if (!time.text.empty() && !when)
            problem = wxString::Format(_("'%s' is not an ISO date or date-time (e.g. 2026-12-15 or 2026-12-15T07:16)"),
                                       time.text);
        MarkField(time.field, problem, time.hint);
        if (firstProblem.empty())
            firstProblem = problem;
        (time.bound == TimeBound::Start ? filter.since : filter.until) = when;
    }
    if (!firstProblem.empty()) {
        // The count is said again because the rows of the last applied filter are still in the
        // grid.
        Say(CountOfRows() + wxString::FromUTF8(" — ") + wxString::Format(_("not applied: %s"), firstProblem));
        return std::nullopt;
    }
    return filter;
}

// Port "COM3" with result "failed" gives "port COM3, result failed".
wxString RecordsPage::Describe(const FilterTexts& texts)
{
    const std::pair<wxString, const wxString*> parts[] = {{_("port "), &texts.port},  {_("result "), &texts.result},
                                                          {_("from "), &texts.since}, {_("to "), &texts.until},
                                                          {_("unit "), &texts.unit}};
    wxString text;
    for (const auto& [name, value] : parts) {
        if (value->empty())
            continue;
        text += (text.empty() ? wxString() : wxString(wxT(", "))) + name + *value;
    }
    return text.empty() ? _("every record") : text;
}
