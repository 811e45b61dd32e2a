#pragma once
// The operator's window on a real display, over real pseudo-terminal pairs. The toolkit is
// started once per test process with the program's own application object; each test opens
// a fresh window through the application's OnInit over a line manager of its own, answers
// the modal dialogs through the window's seam, and pumps the posted line events on the test
// thread, which is the GUI thread. Tests skip when there is no display.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>
#include <wx/weakref.h>

#include "Dialogs.h"
#include "UpgradeF.h"
#include "sim/ReceiverSim.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"
#include "UpgradeFiles.h"

namespace KelmorToolSet {
class UpgradeLine;
}

// Failures print texts as text rather than as arrays of characters.
inline void PrintTo(const wxString& text, std::ostream* out)
{
    *out << '"' << text.utf8_string() << '"';
}

namespace apptest {

// What the window asked of its dialogs, and the answers it gets.
struct DialogLog {
    struct Message {
        wxString text;
        wxString caption;
    };
    // Paths the file dialog hands out in turn; an empty optional (or none left) is Cancel.
    std::vector<std::optional<std::string>> fileAnswers;
    int fileDialogs = 0;
    wxString fileMessage;   // what the last file dialog said
    wxString fileWildcard;  // and offered
    // Paths the save dialog hands out in turn; an empty optional (or none left) is Cancel.
    std::vector<std::optional<std::string>> saveAnswers;
    int saveDialogs = 0;
    std::vector<Message> messages;
    // Answers to "units are under way: stop?" in turn; none left: stop them now.
    std::vector<Dialogs::StopChoice> stopAnswers;
    std::vector<wxString> stopQuestions;
    // Runs while a message box is "open", before it returns to the window.
    std::function<void(const Message&)> whileMessageShown;
};

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the window at a records store of the test's own (UPGRADETOOL_RECORDS), until the
    // test ends; call before OpenWindow.
    void UseStore(const std::string& path);
    const std::string& StorePath() const { return store_; }

    // Makes `ports` pty pairs, installs a line manager over them and opens the window as the
    // program does at start-up (no file argument).
    void OpenWindow(std::size_t ports);
    // The same, port i labelled labels[i] ("slot 1=/dev/pts/7"); an empty label: none.
    void OpenWindowWithLabels(const std::vector<std::string>& labels);
    // Opens the window as `upgradetool --station FILE` does, over one new pty pair per entry of
    // `links`: reached through a link of that name in the test's folder (a long name, as a USB
    // adapter's by-path name is), or by its own path where the entry is empty.
    void OpenStationWindow(const std::string& file, const std::vector<std::string>& links);
    // Makes `count` more pty pairs and no window: their paths, for a station job to name.
    std::vector<std::string> MakePorts(std::size_t count);
    // Opens the window as `upgradetool --job JOB` does; the job's ports are its own (made with
    // MakePorts), and Pair(i) is the i-th port made.
    void OpenJobWindow(const std::string& jobPath);

    UpgradeF& Window() { return *window_; }
    bool WindowAlive() const { return window_.get() != nullptr; }
    KelmorToolSet::UpgradeLine& Line(int line);
    testsupport::PtyPair& Pair(int line) { return *pairs_.at(static_cast<std::size_t>(line)); }
    DialogLog& Seam() { return *dialogs_; }
    const TempDir& Dir() const { return dir_; }

    wxString Status(int row) const;
    wxString Progress(int row) const;
    wxString Used(int row) const;
    wxString StatusBarText() const;

    // The operator's actions, through the window's own event handling.
    void ClickButton(int id);
    void ChangeUsedCell(int row, const wxString& value, int col = 2);
    // Start with the file dialog answering `path`.
    void StartWith(const std::string& path);

    // Handles the posted line events once.
    void Pump();
    // Handles posted events until `condition` holds; false at the deadline, and false at once
    // (with a failure that says so) when the window the test opened has gone meanwhile.
    bool PumpUntil(const std::function<bool()>& condition,
                   std::chrono::seconds deadline = std::chrono::seconds(30));
    // Handles posted events until every line of the manager has ended its thread.
    bool PumpUntilAllIdle();

    // The simulated receiver on line `line`'s far end, on a thread of its own.
    void StartReceiver(int line, sim::SimOptions options);
    // Waits for the receiver's run while handling posted events (the PC must keep answering).
    std::optional<sim::SimRunSummary> AwaitReceiver(std::chrono::seconds deadline = std::chrono::seconds(60));

private:
    // The window the application's last open made.
    void TakeOpenedWindow();
    bool PumpUntilAnyway(const std::function<bool()>& condition, std::chrono::seconds deadline);
    void CloseWindow();
    void StopReceiver();

    TempDir dir_;
    std::vector<std::unique_ptr<testsupport::PtyPair>> pairs_;
    std::shared_ptr<DialogLog> dialogs_ = std::make_shared<DialogLog>();
    wxWeakRef<UpgradeF> window_;
    bool windowOpened_ = false;
    std::string store_;
    bool storeChanged_ = false;
    std::optional<std::string> storeBefore_;  // UPGRADETOOL_RECORDS as the test found it
    std::unique_ptr<sim::ReceiverSim> receiver_;
    std::future<sim::SimRunSummary> receiverRun_;
};

}  // namespace apptest
