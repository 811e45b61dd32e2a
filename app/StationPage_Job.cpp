// The Station page locked to a station job: the job's header, its file loaded only when it
// is the file the job names, and the file watched on disk while the station runs.
#include <wx/font.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "RecordKeeping.h"
#include "StationPage.h"
#include "engine/LineManagerInstance.h"
#include "station/FileGuard.h"
#include "station/JobLoad.h"
#include "station/Station.h"

using namespace KelmorToolSet;

namespace {

// Read from across the line, not from the operator's chair.
constexpr int kJobNamePoints = 20;
constexpr int kJobFilePoints = 16;
constexpr std::size_t kHashShown = 8;

wxFont HeaderFont(int points)
{
    return wxFont(wxFontInfo(points).Family(wxFONTFAMILY_SWISS).Bold());
}

// A header's fixed-width text without its padding.
std::string Unpadded(const std::string& field)
{
    const std::size_t end = field.find_last_not_of(std::string("\0 ", 2));
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

}  // namespace

void StationPage::BuildJobHeader(wxSizer* column)
{
    jobNameLabel_ = new wxStaticText(this, wxID_ANY, wxControl::EscapeMnemonics(wxString::FromUTF8(job_->name)),
                                     wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    jobNameLabel_->SetFont(HeaderFont(kJobNamePoints));
    jobNameLabel_->SetToolTip(wxString::FromUTF8(job_->path));
    column->Add(jobNameLabel_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    jobFileLabel_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxST_ELLIPSIZE_END);
    jobFileLabel_->SetFont(HeaderFont(kJobFilePoints));
    jobFileLabel_->SetToolTip(wxString::FromUTF8(job_->file + "\nSHA-256 " + job_->fileSha256));
    column->Add(jobFileLabel_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    ShowJobFile();
}

void StationPage::ShowJobFile()
{
    // Until the file is loaded its version is not known; the hash is the one the job names,
    // which a loaded file has.
    const wxString version =
        list_.Count() > 0 ? wxString::FromUTF8(Unpadded(list_.Get(0)->Header.SoftwareVer)) : wxString::FromUTF8("—");
    jobFileLabel_->SetLabel(wxControl::EscapeMnemonics(
        wxString::Format(_("Software %s    SHA-256 %s"), version, wxString::FromUTF8(job_->fileSha256.substr(0, kHashShown)))));
    Layout();
}

wxString StationPage::JobText() const
{
    if (!job_)
        return wxString();
    return jobNameLabel_->GetLabelText() + wxT("\n") + jobFileLabel_->GetLabelText();
}

std::string StationPage::StartJob()
{
    if (!job_ || HoldsLines())
        return std::string();
    UpgradeList loaded;
    AddResult added;
    std::string problem = LoadJobList(*job_, loaded, added);
    if (problem.empty() && !records_.CanRecord())
        problem = "a production line must not run unrecorded, and the record of upgrades cannot be used: " +
                  records_.Problem();
    if (problem.empty() && GetLineManager().LineCount() == 0)
        problem = "the job names no port";
    if (!problem.empty()) {
        // The station is never made, so no port is opened.
        ShowNotArmed();
        Note(_("Nothing is armed: ") + wxString::FromUTF8(problem));
        return problem;
    }
    list_.Entries = loaded.Entries;
    path_ = job_->file;
    fromPackage_ = added.fromPackage;
    ShowJobFile();
    recording_ = records_.RecordingForJob(*job_, added);
    // The job's `units` is for upgradectl, which ends after them: this window serves until it
    // is closed.
    StationPolicy policy;
    policy.retries = job_->retries;
    policy.healthAfter = job_->healthAfter;
    policy.fileGuard = fileGuard_ = JobFileGuard(*job_);
    Run(std::move(policy));
    return std::string();
}

void StationPage::OnFileProblem(std::function<void(const std::string&)> listener)
{
    onFileProblem_ = std::move(listener);
}

void StationPage::LookAtJobFile()
{
    if (!fileGuard_)
        return;
    // The station has just looked: this reads what it found unless the file changed since.
    const std::string problem = fileGuard_->ProblemAtGlance(FileGuard::Clock::now());
    if (problem == fileProblem_)
        return;
    fileProblem_ = problem;
    if (onFileProblem_)
        onFileProblem_(problem);
}
