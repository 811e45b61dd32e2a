// Start, Reset and close, and the file step that Start and the command line share.
#include <wx/grid.h>
#include <wx/statusbr.h>

#include "Dialogs.h"
#include "UpgradeF.h"
#include "packaging/ChosenFile.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"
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

int UpgradeF::AddUpgradeFile(const std::string& path)
{
    const AddResult result = KelmorToolSet::AddUpgradeFile(FileList, path);
    if (!result.Added() && result.HasMessage())
        ShowAddFailure(result.caption, result.message);
    return result.index;
}

bool UpgradeF::PackageChosenFile(std::string& path)
{
    const ChosenFileResult packaged = KelmorToolSet::PackageChosenFile(path, AppDirectory);
    if (!packaged.ready) {
        if (packaged.ShowsBox())
            GetDialogs().ShowMessage(this, ToDisplay(packaged.message), wxGetTranslation(packaged.caption), true);
        return false;
    }
    path = packaged.pathToAdd;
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
    if (!PackageChosenFile(path))
        return false;
    if (FileList.Count() > 0)
        FileList.Remove(1);
    if (AddUpgradeFile(path) == -1)
        return false;
    statusBar_->SetStatusText(wxString::FromUTF8(path), 0);
    return true;
}

void UpgradeF::StartUpgrade()
{
    UsedLines.Connect(PostUpgradeEvent);
    UsedLines.SetBaudRate(kBaudRate);
    UsedLines.StartList(PostUpgradeEvent, FileList);
}

void UpgradeF::OnStart(wxCommandEvent&)
{
    if (UsedLines.IsListRunning())
        return;
    if (ChooseUpgradeFile())
        StartUpgrade();
}

void UpgradeF::OnReset(wxCommandEvent&)
{
    ClearAllProgress();
    if (UsedLines.IsListRunning())
        UsedLines.Stop();
    UsedLines.Disconnect();
    if (FileList.Count() > 0) {
        FileList.Remove(1);
        statusBar_->SetStatusText(_(" No File "), 0);
    }
}

void UpgradeF::OnClose(wxCloseEvent&)
{
    UpgradeLineManager& manager = GetLineManager();
    // A thread that was started but has not begun yet reads as idle; it must be asked to
    // end too, and waited for.
    for (int i = 0; i < LineCount(); ++i)
        if (manager.Line(i)->HasThread())
            manager.Line(i)->Disconnect();
    // Each line thread notices its request within a few hundred milliseconds and ends.
    WaitUntilAllLinesIdle();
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
