/*
 * Drives the program's real window from a test, on the thread that runs the test. SetUp starts the
 * toolkit once and puts scripted dialogs in place; an open method then installs a line manager
 * over pseudo-terminals, or leaves the ports to a job file, and TakeOpenedWindow finds the frame
 * that came up. Waiting is done by pumping events, since line threads post their news to this
 * thread. A simulated receiver runs on a thread of its own. TearDown undoes this in a fixed order:
 * receiver, lines, window, dialogs, environment.
 */
#include "WindowFixture.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/grid.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/statusbr.h>

#include "Dialogs.h"
#include "DravenholtApp.h"
#include "engine/IdleLines.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"
#include "engine/UpgradeLine.h"
#include "station/JobFile.h"

using namespace KelmorToolSet;

namespace apptest {

namespace {

// Set only after a full start, so that neither ToolkitEnvironment nor the fixture's TearDown
// touches a toolkit that never came up.
bool g_toolkitStarted = false;

// Ends the toolkit after the last test of the process.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!g_toolkitStarted)
            return;
        // The active loop is a static object of StartToolkit, so it is detached before the toolkit
        // is cleaned up.
        wxEventLoopBase::SetActive(nullptr);
        wxEntryCleanup();
        g_toolkitStarted = false;
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// The toolkit with the program's application object, once per process; false without a
// display. Started lazily, so listing the tests needs no display.
bool StartToolkit()
{
    // The static result makes the first attempt the only one: after a failed start each later test
    // skips without trying again.
    static const bool started = [] {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        // The application sees a bare program name: the test runner's own arguments must
        // not pass for a file named on the command line.
        static int argc = 1;
        // The arguments are static because the toolkit keeps using them after wxEntryStart has
        // returned.
        static char name[] = "test_window";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new DravenholtApp);
        if (!wxEntryStart(argc, argv))
            return false;
        g_toolkitStarted = true;
        // Each test's OnInit registers the image handlers again; the toolkit's debug notes
        // about that are noise here.
        wxLog::SetLogLevel(wxLOG_Info);
        // A loop of its own lets Yield hand the display's events to the window too.
        static wxGUIEventLoop loop;
        wxEventLoopBase::SetActive(&loop);
        return true;
    }();
    return started;
}

// The window's dialogs, answered from the test's DialogLog.
class SeamDialogs : public Dialogs {
public:
    explicit SeamDialogs(std::shared_ptr<DialogLog> log) : log_(std::move(log)) {}

    // Each call uses up one answer from the front of the list. On Cancel `path` stays as the
    // caller passed it.
    bool ChooseFile(wxWindow*, const wxString& message, const wxString& wildcard, wxString& path) override
    {
        ++log_->fileDialogs;
        log_->fileMessage = message;
        log_->fileWildcard = wildcard;
        if (log_->fileAnswers.empty())
            return false;
        // Copied, not referenced, because the next line erases the element.
        const std::optional<std::string> answer = log_->fileAnswers.front();
        log_->fileAnswers.erase(log_->fileAnswers.begin());
        if (!answer)
            return false;
        path = wxString::FromUTF8(*answer);
        return true;
    }

    bool ChooseSaveFile(wxWindow*, const wxString&, const wxString&, const wxString&, wxString& path) override
    {
        ++log_->saveDialogs;
        if (log_->saveAnswers.empty())
            return false;
        const std::optional<std::string> answer = log_->saveAnswers.front();
        log_->saveAnswers.erase(log_->saveAnswers.begin());
        if (!answer)
            return false;
        path = wxString::FromUTF8(*answer);
        return true;
    }

    StopChoice AskStop(wxWindow*, const wxString& text) override
    {
        log_->stopQuestions.push_back(text);
        if (log_->stopAnswers.empty())
            return StopChoice::StopNow;
        const StopChoice answer = log_->stopAnswers.front();
        log_->stopAnswers.erase(log_->stopAnswers.begin());
        return answer;
    }

    void ShowMessage(wxWindow*, const wxString& text, const wxString& caption, bool) override
    {
        // Recorded before the callback runs, so the callback finds the message in the log as well.
        log_->messages.push_back({text, caption});
        if (log_->whileMessageShown)
            log_->whileMessageShown(log_->messages.back());
    }

private:
    std::shared_ptr<DialogLog> log_;
};

}  // namespace

void WindowFixture::SetUp()
{
    if (!StartToolkit())
        GTEST_SKIP() << "no display (DISPLAY is not set); run under xvfb-run";
    // The seam and the fixture share one DialogLog, so answers a test adds later still reach the
    // dialogs.
    SetDialogs(std::make_unique<SeamDialogs>(dialogs_));
}

void WindowFixture::TearDown()
{
    // The test framework calls TearDown even when SetUp skipped the test, and then there is
    // nothing to undo.
    if (!g_toolkitStarted)
        return;
    // The test's locals are gone; a box shown while closing must not reach them.
    dialogs_->whileMessageShown = nullptr;
    StopReceiver();
    CloseWindow();
    // The scripted dialogs stay in place until the window is closed, since closing may still ask
    // or show something.
    SetDialogs(nullptr);
    if (storeChanged_) {
        if (storeBefore_)
            setenv("UPGRADETOOL_RECORDS", storeBefore_->c_str(), 1);
        else
            unsetenv("UPGRADETOOL_RECORDS");
    }
}

void WindowFixture::UseStore(const std::string& path)
{
    // Only the first call saves the old value. A second call would otherwise save the test's own
    // path and TearDown would restore that.
    if (!storeChanged_) {
        if (const char* before = std::getenv("UPGRADETOOL_RECORDS"))
            storeBefore_ = before;
        storeChanged_ = true;
    }
    store_ = path;
    setenv("UPGRADETOOL_RECORDS", path.c_str(), 1);
}

void WindowFixture::OpenWindow(std::size_t ports)
{
    // A vector of `ports` empty strings: that many lines, none of them labelled.
    OpenWindowWithLabels(std::vector<std::string>(ports));
}

void WindowFixture::OpenWindowWithLabels(const std::vector<std::string>& labels)
{
    std::vector<std::string> paths;
    for (const std::string& label : labels) {
        pairs_.push_back(std::make_unique<testsupport::PtyPair>());
        paths.push_back((label.empty() ? "" : label + "=") + pairs_.back()->path());
    }
    ASSERT_TRUE(InstallLineManager(std::make_shared<PCCOMLineManager>(paths)))
        << "a line of an earlier test still has a thread";
    // Events that lines of an earlier manager posted must not reach the new window.
    wxTheApp->DeletePendingEvents();

    ASSERT_TRUE(static_cast<DravenholtApp*>(wxTheApp)->OnInit());
    TakeOpenedWindow();
}

void WindowFixture::OpenStationWindow(const std::string& file, const std::vector<std::string>& links)
{
    std::vector<std::string> paths;
    for (const std::string& link : links) {
        pairs_.push_back(std::make_unique<testsupport::PtyPair>());
        paths.push_back(pairs_.back()->path());
        if (link.empty())
            continue;
        std::error_code error;
        std::filesystem::create_symlink(paths.back(), dir_.Path(link), error);
        ASSERT_FALSE(error) << link << ": " << error.message();
        // The line manager gets the link's path in place of the device's, so the window sees the
        // long name.
        paths.back() = dir_.Path(link);
    }
    ASSERT_TRUE(InstallLineManager(std::make_shared<PCCOMLineManager>(paths)))
        << "a line of an earlier test still has a thread";
    wxTheApp->DeletePendingEvents();
    DravenholtApp& app = *static_cast<DravenholtApp*>(wxTheApp);
    ASSERT_TRUE(app.OpenWindow({"--station", file}));
    TakeOpenedWindow();
}

std::vector<std::string> WindowFixture::MakePorts(std::size_t count)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) {
        pairs_.push_back(std::make_unique<testsupport::PtyPair>());
        paths.push_back(pairs_.back()->path());
    }
    return paths;
}

void WindowFixture::OpenJobWindow(const std::string& jobPath)
{
    // A refused job would wait in a message box that no seam answers: refused here instead.
    try {
        // Only the exception matters here; the loaded job is dropped, and OpenWindow below is
        // given the path again.
        LoadJobFile(jobPath);
    } catch (const JobFileError& error) {
        FAIL() << error.what();
    }
    wxTheApp->DeletePendingEvents();
    DravenholtApp& app = *static_cast<DravenholtApp*>(wxTheApp);
    ASSERT_TRUE(app.OpenWindow({"--job", jobPath})) << "the job was refused (exit code " << app.RefusedExitCode() << ")";
    TakeOpenedWindow();
}

void WindowFixture::TakeOpenedWindow()
{
    // New top-level windows are appended to the list, so the search runs from the end. A frame of
    // an earlier test may still be listed while it waits for its destruction, and is passed over.
    for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
        UpgradeF* frame = dynamic_cast<UpgradeF*>(node->GetData());
        if (frame && !wxTheApp->IsScheduledForDestruction(frame)) {
            window_ = frame;
            break;
        }
    }
    ASSERT_TRUE(window_) << "OnInit made no main window";
    // Reached only when a window was found. From here on PumpUntil treats an empty window_ as a
    // window that closed, not as one not yet opened.
    windowOpened_ = true;
}

void WindowFixture::CloseWindow()
{
    // Ask first, so that a line that ignores the window's own request fails the test
    // instead of holding the close for ever.
    if (const auto manager = CurrentLineManager())
        for (int32_t i = 0; i < manager->LineCount(); ++i)
            manager->Line(i)->Disconnect();
    // The plain PumpUntil would give up at once if the test had already closed the window, while
    // the line threads may still be running.
    EXPECT_TRUE(PumpUntilAnyway([] {
        const auto manager = CurrentLineManager();
        return !manager || AllLinesIdle(*manager);
    }, std::chrono::seconds(30))) << "a line thread did not end";
    // Closes only when each line's thread has ended; after a timeout the window is left open. The
    // true argument means the window cannot refuse.
    if (window_ && AllLinesIdle(GetLineManager()))
        window_->Close(true);
    wxTheApp->ProcessIdle();  // deletes the closed window
    // Events still queued must not be handled by the next test's window.
    wxTheApp->DeletePendingEvents();
}

UpgradeLine& WindowFixture::Line(int line)
{
    return *GetLineManager().Line(line);
}

// Grid columns: 0 is the status, 1 the progress and 2 the used mark.
wxString WindowFixture::Status(int row) const
{
    return window_->Grid()->GetCellValue(row, 0);
}

wxString WindowFixture::Progress(int row) const
{
    return window_->Grid()->GetCellValue(row, 1);
}

wxString WindowFixture::Used(int row) const
{
    return window_->Grid()->GetCellValue(row, 2);
}

wxString WindowFixture::StatusBarText() const
{
    return window_->StatusBar()->GetStatusText(0);
}

void WindowFixture::ClickButton(int id)
{
    wxWindow* button = wxWindow::FindWindowById(id, window_.get());
    ASSERT_NE(button, nullptr) << "no control with id " << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    // The event is handled before this call returns, so a dialog opened by the click has been
    // answered by then.
    button->HandleWindowEvent(click);
}

void WindowFixture::ChangeUsedCell(int row, const wxString& value, int col)
{
    // What the check-box editor does when the operator clicks: store the value, then tell
    // the grid's parents.
    wxGrid* grid = window_->Grid();
    grid->SetCellValue(row, col, value);
    wxGridEvent changed(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, row, col);
    grid->HandleWindowEvent(changed);
}

void WindowFixture::StartWith(const std::string& path)
{
    // Queued before the click, because the dialog asks during it. Answers left over from earlier
    // are handed out first.
    dialogs_->fileAnswers.push_back(path);
    ClickButton(ID_START);
}

void WindowFixture::Pump()
{
    // With true, a Yield inside another Yield returns quietly, so a callback that runs during
    // event handling may pump too.
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
}

bool WindowFixture::PumpUntil(const std::function<bool()>& condition, std::chrono::seconds deadline)
{
    // When the window has gone, the lambda returns true to end the loop at once, and the check
    // after the call turns that into false.
    return PumpUntilAnyway([&] {
        if (windowOpened_ && !window_) {
            ADD_FAILURE() << "the window closed while the test waited for it";
            return true;
        }
        return condition();
    }, deadline) && (!windowOpened_ || window_);
}

bool WindowFixture::PumpUntilAnyway(const std::function<bool()>& condition, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Events are handled and the condition is tested before the clock is read, so even a
        // deadline of 0 s gives one full try.
        Pump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool WindowFixture::PumpUntilAllIdle()
{
    return PumpUntil([] {
        const auto manager = CurrentLineManager();
        // No manager counts as idle, since there are no threads to wait for.
        return !manager || AllLinesIdle(*manager);
    });
}

void WindowFixture::StartReceiver(int line, sim::SimOptions options)
{
    // One receiver at a time: the earlier run is ended and its object dropped before a new one
    // starts.
    StopReceiver();
    receiver_ = std::make_unique<sim::ReceiverSim>(Pair(line).master(), std::move(options));
    sim::ReceiverSim* receiver = receiver_.get();
    // The thread holds a bare pointer, so receiver_ must not be reset or replaced until the run
    // has ended; StopReceiver keeps that order.
    receiverRun_ = std::async(std::launch::async, [receiver] { return receiver->Run(); });
}

std::optional<sim::SimRunSummary> WindowFixture::AwaitReceiver(std::chrono::seconds deadline)
{
    // Needs a run that was started and not yet collected. On a timeout the run goes on, and a
    // later call or StopReceiver can still end the wait.
    const bool ended = PumpUntil(
        [this] { return receiverRun_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, deadline);
    if (!ended)
        return std::nullopt;
    // Taking the result leaves receiverRun_ invalid, so StopReceiver then only drops the receiver
    // object.
    return receiverRun_.get();
}

void WindowFixture::StopReceiver()
{
    if (receiverRun_.valid()) {
        receiver_->Stop();
        receiverRun_.wait();
        receiverRun_ = {};
    }
    receiver_.reset();
}

}  // namespace apptest
