// Packaging a chosen key, logo or DDF file without freezing the window: the work runs on a
// thread of its own while a busy box keeps the window answering; Cancel ends the converter
// and its process group. The result comes back to the GUI thread as before.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <wx/evtloop.h>
#include <wx/progdlg.h>

#include "UpgradeF.h"

using namespace KelmorToolSet;

namespace {
// The GUI thread handles its events at this period while it waits.
constexpr auto kTurn = std::chrono::milliseconds(20);
}  // namespace

ChosenFileResult UpgradeF::PackageWhileBusy(const std::string& path)
{
    if (PackagingFor(path) == PackagingKind::None)
        return KelmorToolSet::PackageChosenFile(path, AppDirectory);

    PackagingOptions options;
    options.cancel = std::make_shared<std::atomic<bool>>(false);
    // The worker owns copies of everything it reads: nothing of the window crosses over.
    std::future<ChosenFileResult> work =
        std::async(std::launch::async, [path, dir = AppDirectory, options] { return KelmorToolSet::PackageChosenFile(path, dir, options); });

    wxProgressDialog busy(_("Packaging"), _("Packaging ") + wxString::FromUTF8(path) + wxString::FromUTF8("…"), 100, this,
                          wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
    while (work.wait_for(kTurn) != std::future_status::ready) {
        if (!busy.Pulse())
            options.cancel->store(true);
        // The box itself lets only input through; line events, timers and repaints must go
        // on too, as under any modal dialog of the window.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL);
    }
    return work.get();
}
