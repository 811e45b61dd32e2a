// What a person at a terminal sees of upgradectl: the real program inside a detached tmux
// session of a fixed size, its pane read back as the terminal shows it. No row wider than
// the terminal, the rows kept under the messages, a failed unit's reason on its row, a resize
// redrawn at the new width, and Ctrl-C ending with a frame that says what was stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "sim/ReceiverSim.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"

using testsupport::PtyPair;
using testsupport::RunProcess;
using namespace std::chrono_literals;

namespace {

const std::string kUpgradectl = UPGRADECTL_PATH;

std::string FindTmux()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/tmux").c_str(), X_OK) == 0)
            return folder + "/tmux";
    return std::string();
}

std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Columns a captured line takes (UTF-8: one a character), its trailing blanks left out.
std::size_t Columns(std::string line)
{
    line.erase(line.find_last_not_of(' ') + 1);
    std::size_t columns = 0;
    for (char c : line)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return columns;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// A port's live row: its name, a bar and a percentage.
const std::regex kRow(R"(\[[#.]+\] +\d+%)");

bool IsRowOf(const std::string& line, const std::string& name)
{
    return std::regex_search(line, kRow) && line.find(name) != std::string::npos;
}

std::size_t BarCells(const std::string& row)
{
    const std::size_t open = row.find('[');
    const std::size_t close = row.find(']', open);
    return open == std::string::npos || close == std::string::npos ? 0 : close - open - 1;
}

// One tmux server of the test's own (its own socket name), one session running `command` in a
// pane of `columns` x `rows`; the server ends with the object, whatever the test's outcome.
class TmuxPane {
public:
    TmuxPane(const TempDir& dir, const std::vector<std::string>& command, unsigned columns, unsigned rows)
        : tmux_(FindTmux()), socket_("upgradetool-view-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()))
    {
        // No status line: the pane is the whole window. The pane stays after the program ends.
        const std::string config = dir.Write("tmux.conf", "set -g status off\nset -g remain-on-exit on\n"
                                                          "set -g history-limit 5000\n");
        std::string shell = "exec env -u NO_COLOR -u COLUMNS TERM=screen";
        for (const std::string& word : command)
            shell += " " + Quoted(word);
        started_ = Tmux({"-f", config, "new-session", "-d", "-s", "view", "-x", std::to_string(columns), "-y",
                         std::to_string(rows), shell})
                       .exitCode == 0;
    }
    ~TmuxPane() { Tmux({"kill-server"}); }
    bool Started() const { return started_; }

    // The pane as shown; `history`: everything since the start; `colour`: with its escape codes.
    // Wrapped lines come back joined, so a line that did not fit is seen as wider than the pane.
    std::string Capture(bool history = false, bool colour = false) const
    {
        std::vector<std::string> args = {"capture-pane", "-p", "-J", "-t", "view"};
        if (history)
            args.insert(args.end(), {"-S", "-"});
        if (colour)
            args.push_back("-e");
        return Tmux(args).out;
    }
    void Resize(unsigned columns, unsigned rows) const
    {
        Tmux({"resize-window", "-t", "view", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }
    void Keys(const std::string& keys) const { Tmux({"send-keys", "-t", "view", keys}); }
    bool Ended() const
    {
        const std::string dead = Tmux({"display-message", "-p", "-t", "view", "#{pane_dead}"}).out;
        return dead.rfind("1", 0) == 0;
    }
    // Polls the pane until `seen` says yes; false at the deadline.
    template <typename Seen>
    bool WaitFor(Seen seen, std::chrono::seconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!seen(Capture())) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(150ms);
        }
        return true;
    }

private:
    testsupport::ProcessResult Tmux(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {tmux_, "-L", socket_});
        return RunProcess(args, {}, 30);
    }

    std::string tmux_;
    std::string socket_;
    bool started_ = false;
};

// Lines of `pane` wider than `columns`, for a failure message; empty when none is.
std::string TooWide(const std::string& pane, std::size_t columns)
{
    std::string wide;
    for (const std::string& line : Lines(pane))
        if (Columns(line) > columns)
            wide += "[" + std::to_string(Columns(line)) + "] " + line + "\n";
    return wide;
}

sim::SimOptions OneUnit(bool fails)
{
    sim::SimOptions options;
    options.bootRetry = 300ms;
    options.powerCycles = 1;
    options.answerTimeout = 10s;
    options.result = fails ? sim::ReportedResult::Failure : sim::ReportedResult::Ok;
    return options;
}

bool RunUnit(int fd, bool fails)
{
    sim::ReceiverSim receiver(fd, OneUnit(fails));
    return receiver.Run().allCorrect;
}

}  // namespace

// Two ports with long names (as /dev/serial/by-path gives them), one unit each: one ends ok,
// the other's receiver reports a failed flash write. At 80 and at 120 columns.
TEST(TerminalView, StationRowsFitStayUnderTheMessagesAndKeepAFailureWithItsReason)
{
    if (FindTmux().empty())
        GTEST_SKIP() << "tmux is not installed";
    for (const unsigned width : {80u, 120u}) {
        SCOPED_TRACE(std::to_string(width) + " columns");
        TempDir dir;
        const std::string file = testsupport::WriteTestUpgradeFile(
            dir, "app.rs232", 6000, [](std::size_t i) { return static_cast<char>(i * 5 + 3); }, "V7");
        PtyPair good, bad;
        const std::string goodName = dir.Path("pci-0000:00:14.0-usb-0:1.2:1.0-port0");
        const std::string badName = dir.Path("pci-0000:00:14.0-usb-0:1.2:1.0-port1");
        std::filesystem::create_symlink(good.path(), goodName);
        std::filesystem::create_symlink(bad.path(), badName);
        TmuxPane pane(dir, {kUpgradectl, "station", "--no-records", "--port", goodName, "--port", badName, file}, width, 24);
        ASSERT_TRUE(pane.Started());
        const auto rowSays = [](const std::string& shown, const std::string& name, const std::string& words) {
            for (const std::string& line : Lines(shown))
                if (IsRowOf(line, name) && line.find(words) != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_TRUE(pane.WaitFor([&](const std::string& shown) {
            return rowSays(shown, "-port0", "ready") && rowSays(shown, "-port1", "ready");
        }, 60s)) << pane.Capture();

        auto goodUnit = std::async(std::launch::async, RunUnit, good.master(), false);
        auto badUnit = std::async(std::launch::async, RunUnit, bad.master(), true);
        bool sawOk = false;
        bool sawReason = false;
        std::string shown;
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (!(sawOk && sawReason) && std::chrono::steady_clock::now() < deadline) {
            shown = pane.Capture();
            ASSERT_EQ(TooWide(shown, width), "") << shown;
            sawOk = sawOk || rowSays(shown, "-port0", "OK");
            sawReason = sawReason || rowSays(shown, "-port1", "Flash write error");
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(sawOk) << "the good unit's row never said OK\n" << shown;
        ASSERT_TRUE(sawReason) << "the failed unit's row never gave the receiver's reason\n" << shown;
        EXPECT_TRUE(goodUnit.get());
        badUnit.get();

        // The messages scrolled above; the rows and the totals are still the last lines.
        std::vector<std::string> lines;
        for (const std::string& line : Lines(pane.Capture()))
            if (Columns(line) > 0)
                lines.push_back(line);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_NE(pane.Capture().find("unit failed: Flash write error"), std::string::npos) << pane.Capture();
        EXPECT_TRUE(IsRowOf(lines[lines.size() - 3], "-port0")) << pane.Capture();
        EXPECT_TRUE(IsRowOf(lines[lines.size() - 2], "-port1")) << pane.Capture();
        EXPECT_EQ(lines.back().rfind("totals:", 0), 0u) << pane.Capture();
        // The failure stays, in red, after the good port is ready again.
        EXPECT_TRUE(pane.WaitFor([&](const std::string& now) {
            return rowSays(now, "-port0", "ready") && rowSays(now, "-port1", "Flash write error");
        }, 60s)) << pane.Capture();
        bool red = false;
        for (const std::string& line : Lines(pane.Capture(false, true)))
            red = red || (line.find("Flash write error") != std::string::npos &&
                          std::regex_search(line, std::regex("\x1b\\[[0-9;]*31m")));
        EXPECT_TRUE(red) << pane.Capture(false, true);

        // Ctrl-C: the last frame says the ports stopped, and the totals come once.
        pane.Keys("C-c");
        ASSERT_TRUE(pane.WaitFor([&](const std::string&) { return pane.Ended(); }, 60s)) << pane.Capture();
        const std::string last = pane.Capture(true);
        EXPECT_TRUE(rowSays(last, "-port0", "stopped") && rowSays(last, "-port1", "stopped")) << last;
        std::size_t totals = 0;
        for (const std::string& line : Lines(last))
            totals += line.rfind("totals:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(totals, 1u) << last;
        EXPECT_EQ(last.find("units per hour"), std::string::npos) << "two units say nothing of a pace\n" << last;
        EXPECT_EQ(TooWide(last, width), "") << last;
    }
}

// The demo at a real wire's pace: its one row follows the terminal when it is made wider
// and narrower, never left behind as copies; Ctrl-C mid-transfer says the unit is to be
// upgraded again.
TEST(TerminalView, ResizeRedrawsTheRowAtTheNewWidth)
{
    if (FindTmux().empty())
        GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    TmuxPane pane(dir, {kUpgradectl, "demo", "--pace", "115200", "--size", "600000"}, 80, 24);
    ASSERT_TRUE(pane.Started());
    const auto rows = [](const std::string& shown) {
        std::vector<std::string> found;
        for (const std::string& line : Lines(shown))
            if (std::regex_search(line, kRow))
                found.push_back(line);
        return found;
    };
    const auto oneRowWithBar = [&](std::size_t cells, const std::string& words) {
        return [&, cells, words](const std::string& shown) {
            const std::vector<std::string> found = rows(shown);
            return found.size() == 1 && BarCells(found[0]) == cells && found[0].find(words) != std::string::npos;
        };
    };
    ASSERT_TRUE(pane.WaitFor(oneRowWithBar(20, "sending"), 60s)) << pane.Capture();
    EXPECT_EQ(TooWide(pane.Capture(), 80), "") << pane.Capture();

    pane.Resize(120, 24);
    ASSERT_TRUE(pane.WaitFor(oneRowWithBar(30, "sending"), 30s)) << pane.Capture();
    EXPECT_EQ(TooWide(pane.Capture(), 120), "") << pane.Capture();

    pane.Resize(60, 24);
    ASSERT_TRUE(pane.WaitFor(oneRowWithBar(10, "sending"), 30s)) << pane.Capture();
    for (const std::string& row : rows(pane.Capture()))
        EXPECT_LE(Columns(row), 60u) << row;
    EXPECT_EQ(rows(pane.Capture(true)).size(), 1u) << "copies of the row were left behind\n" << pane.Capture(true);

    pane.Keys("C-c");
    ASSERT_TRUE(pane.WaitFor([&](const std::string&) { return pane.Ended(); }, 60s)) << pane.Capture();
    const std::string last = pane.Capture(true);
    EXPECT_NE(last.find("stopped while the unit was taking the file"), std::string::npos) << last;
    EXPECT_EQ(rows(last).size(), 1u) << last;
}
