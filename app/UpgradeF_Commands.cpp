// Start, Reset and close, and the file step that Start and the command line share.
#include <utility>

#include <wx/grid.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>

#include "Dialogs.h"
#include "RecordKeeping.h"
#include "StationPage.h"
#include "UpgradeF.h"
#include "packaging/ChosenFile.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
#include "records/Sha256.h"
#include "upgradefile/AddUpgradeFile.h"
#include "upgradefile/FileErrors.h"
#include "upgradefile/GbkText.h"
#include "wxUpgradeEvent.h"

using namespace KelmorToolSet;

namespace {

const uint32_t kBaudRate = 115200;

int LineCount()
{
    return static_cast<int>(GetLineManager().LineCount());
}

// Messages arrive as bytes: the save failure is GBK, paths and everything else UTF-8 or
// ASCII; bytes that are neither are still shown, one character each.
wxString ToDisplay(const std::string& message)
{
    std::string converted;
    if (message == kCannotWriteFileGbk && GbkToUtf8(message, converted))
        return wxString::FromUTF8(converted.c_str(), converted.size());
    const wxString utf8 = wxString::FromUTF8(message.c_str(), message.size());
    if (!utf8.empty() || message.empty())
        return utf8;
    return wxString::From8BitData(message.c_str(), message.size());
}

}  // namespace

void UpgradeF::ShowAddFailure(const std::string& caption, const std::string& message)
{
    GetDialogs().ShowMessage(this, ToDisplay(message), wxGetTranslation(caption), false);
}

int UpgradeF::AddUpgradeFile(const std::string& path, const ByteBuffer* packaged)
{
    const AddResult result = packaged ? KelmorToolSet::AddUpgradeImage(FileList, path, *packaged)
                                      : KelmorToolSet::AddUpgradeFile(FileList, path);
    if (!result.Added() && result.HasMessage())
        ShowAddFailure(result.caption, result.message);
    if (result.Added()) {
        // Attempts still open with the last file end here: that file is no longer offered.
        EndAttemptsByOperator();
        recording_ = records_->RecordingFor(path, result);
        // The row names the bytes that are sent, whatever the folder holds meanwhile.
        if (packaged)
            recording_.file.sha256 = Sha256::Hex(packaged->data(), packaged->size());
    }
    return result.index;
}

bool UpgradeF::PackageChosenFile(std::string& path, ByteBuffer& written)
{
    ChosenFileResult packaged = PackageWhileBusy(path);
    if (!packaged.ready) {
        if (packaged.ShowsBox())
            GetDialogs().ShowMessage(this, ToDisplay(packaged.message), wxGetTranslation(packaged.caption), true);
        return false;
    }
    path = packaged.pathToAdd;
    written = std::move(packaged.written);
    return true;
}

bool UpgradeF::ChooseUpgradeFile()
{
    wxString chosen;
    if (!GetDialogs().ChooseFile(this, _("Select a rs232 upgrade file"),
                                 wxT("All Support files (*.rs232)|*.rs232|RS232 file (*.rs232)|*.rs232|All files (*.*)|*"),
                                 chosen))
        return false;
    std::string path = chosen.utf8_string();
    ByteBuffer packaged;
    if (!PackageChosenFile(path, packaged))
        return false;
    if (FileList.Count() > 0)
        FileList.Remove(1);
    if (AddUpgradeFile(path, packaged.empty() ? nullptr : &packaged) == -1)
        return false;
    statusBar_->SetStatusText(wxString::FromUTF8(path), 0);
    return true;
}

void UpgradeF::StartUpgrade()
{
    UsedLines.Connect(PostUpgradeEvent);
    UsedLines.SetBaudRate(kBaudRate);
    // No event ever comes for a line that could not start: say so where the operator looks.
    if (!UsedLines.StartList(PostUpgradeEvent, FileList))
        statusBar_->SetStatusText(_("A port could not be started: the system gave no thread for it."), 0);
}

bool UpgradeF::RefusedForStation()
{
    if (!stationPage_->HoldsLines())
        return false;
    statusBar_->SetStatusText(_("The station is using every port: stop it on the Station page first."), 0);
    return true;
}

void UpgradeF::OpenStation(const std::string& path)
{
    notebook_->SetSelection(notebook_->FindPage(stationPage_));
    if (stationPage_->LoadFile(path))
        stationPage_->StartStation();
}

void UpgradeF::OpenJob()
{
    const StationJob* job = stationPage_->Job();
    if (!job)
        return;
    const wxString path = wxString::FromUTF8(job->file);
    stationPage_->OnFileProblem([this, path](const std::string& problem) {
        statusBar_->SetStatusText(problem.empty() ? _("The job's file is right again: ") + path
                                                  : _("No unit is served: ") + wxString::FromUTF8(problem),
                                  0);
    });
    const std::string problem = stationPage_->StartJob();
    statusBar_->SetStatusText(problem.empty() ? path : _("Nothing is armed: ") + wxString::FromUTF8(problem), 0);
}

void UpgradeF::OnStart(wxCommandEvent&)
{
    if (RefusedForStation())
        return;
    if (UsedLines.IsListRunning())
        return;
    if (ChooseUpgradeFile())
        StartUpgrade();
}

void UpgradeF::OnReset(wxCommandEvent&)
{
    if (RefusedForStation())
        return;
    ClearAllProgress();
    EndAttemptsByOperator();
    if (UsedLines.IsListRunning())
        UsedLines.Stop();
    UsedLines.Disconnect();
    if (FileList.Count() > 0) {
        FileList.Remove(1);
        statusBar_->SetStatusText(_(" No File "), 0);
    }
}

void UpgradeF::OnClose(wxCloseEvent& event)
{
    // Units the station is upgrading may be let finish first; the window closes after them.
    if (event.CanVeto() && stationPage_->UnitsUnderWay() > 0) {
        event.Veto();
        stationPage_->AskToStop([this] { CallAfter([this] { Close(); }); });
        return;
    }
    // A unit in progress at the station is recorded as canceled.
    stationPage_->StopStation();
    UpgradeLineManager& manager = GetLineManager();
    // A thread that was started but has not begun yet reads as idle; it must be asked to
    // end too, and waited for.
    for (int i = 0; i < LineCount(); ++i)
        if (manager.Line(i)->HasThread())
            manager.Line(i)->Disconnect();
    // Each line thread notices its request within a few hundred milliseconds and ends.
    WaitUntilAllLinesIdle();
    // The lines' last events are never handled now: their attempts end here.
    checkTimer_.Stop();
    EndAttemptsByOperator();
    for (int i = 0; i < LineCount(); ++i)
        manager.LineInfo(i)->RemoveObserver(this);
    FileList.RemoveObserver(this);
    Destroy();
}

void UpgradeF::ClearAllProgress()
{
    for (int i = 0; i < LineCount(); ++i)
        SetLineProgress(i, 0);
}
