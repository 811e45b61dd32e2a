#pragma once
// The operator's window for a benchmark: the toolkit started with the program's own
// application object, the window opened through its OnInit, its dialogs answered by nobody,
// and the toolkit's own event loop run until enough line events were handled. Everything
// here runs on the GUI thread (the bench's main thread).
#include <chrono>
#include <cstdint>
#include <memory>

#include <wx/string.h>

#include "Dialogs.h"
#include "UpgradeF.h"
#include "upgradefile/Observer.h"

class wxEventLoopBase;
class wxGrid;

namespace bench {

// The window's progress column.
constexpr int kProgressColumn = 1;

// The toolkit for the whole run; Started() is false when the display cannot be opened.
class Toolkit {
public:
    Toolkit();
    ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// Nobody sits at the bench: messages are kept, never shown, and no file is chosen.
class UnattendedDialogs : public Dialogs {
public:
    bool ChooseFile(wxWindow*, const wxString&, const wxString&, wxString&) override { return false; }
    void ShowMessage(wxWindow*, const wxString& text, const wxString&, bool) override { lastMessage = text; }

    wxString lastMessage;
};

// The window as the program opens it at start-up, over the line manager installed before.
// Closing it (the destructor) disconnects every line and waits until each thread has ended,
// as the window's own close does; events still queued are dropped.
class OpenWindow {
public:
    // Throws std::runtime_error when the application makes no window.
    OpenWindow();
    ~OpenWindow();
    OpenWindow(const OpenWindow&) = delete;
    OpenWindow& operator=(const OpenWindow&) = delete;

    UpgradeF& operator*() const { return *window_; }
    UpgradeF* operator->() const { return window_; }

private:
    UpgradeF* window_ = nullptr;
};

// Hears every line event after the window has handled it (it must be made after the window:
// observers are called in the order they were added). Made and used on the GUI thread while
// the installed line manager stays in place.
class EventWatch : public KelmorToolSet::Observer {
public:
    EventWatch();
    ~EventWatch() override;
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    void OnText(int32_t, const std::string&) override {}
    void OnListChanged() override {}
    void OnEvent(int32_t line, int32_t code, int32_t value) override;

    uint64_t Handled() const { return handled_; }
    uint32_t Count(int32_t code) const { return code >= 0 && code < kCodes ? counts_[code] : 0; }

    // Runs the toolkit's event loop, as the program's main loop does, until `code` has been
    // handled `count` times in all; false when `limit` passed first.
    bool RunUntil(int32_t code, uint32_t count, std::chrono::seconds limit);

private:
    static constexpr int kCodes = 32;

    bool Reached() const { return Count(awaitedCode_) >= awaitedCount_; }

    uint64_t handled_ = 0;
    uint32_t counts_[kCodes] = {};
    int32_t awaitedCode_ = 0;
    uint32_t awaitedCount_ = 0;
    wxEventLoopBase* loop_ = nullptr;
};

// From now on every drawing of a progress cell adds one to `*draws`; the cells look the same.
void CountProgressDraws(wxGrid& grid, const std::shared_ptr<uint64_t>& draws);
// The grid shows a few rows and scrolls the others; only the rows in view are ever drawn.
int RowsInView(wxGrid& grid);
// The operator unticks COM1. The window then winds up each line's success without
// disconnecting a used line, which would cut line 0 off mid-transfer whenever another line
// finished first.
void UntickFirstLine(UpgradeF& window);

}  // namespace bench
