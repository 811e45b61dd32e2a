// The real upgradetool program, no seams: started as its own process on the test's display
// with one end of a pty as its only port and a file as its argument, the simulated receiver
// on the other end, and its windows found and closed from outside as an operator would.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "engine/PCCOM.h"
#include "harness/ChildProgram.h"
#include "harness/StationUnits.h"
#include "harness/UpgradeFiles.h"
#include "harness/X11Windows.h"
#include "records/RecordStore.h"
#include "sim/ReceiverSim.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

using windowtest::RunUnits;

namespace {

const char* const kMainTitle = " UpgradeTool ";

// The receiver's boot loader on its own thread; stopped and waited for on destruction.
class RunningReceiver {
public:
    RunningReceiver(int fd, sim::SimOptions options)
        : receiver_(fd, std::move(options), [this](const std::string& note) {
              if (note.rfind("header ", 0) == 0)
                  headerTaken_.store(true);
          })
    {
        run_ = std::async(std::launch::async, [this] { return receiver_.RunUpgrade(); });
    }
    ~RunningReceiver()
    {
        receiver_.Stop();
        if (run_.valid())
            run_.wait();
    }
    // The upgrade's outcome, or nothing when it has not ended by the deadline.
    std::optional<sim::SimResult> Await(std::chrono::seconds deadline)
    {
        if (run_.wait_for(deadline) != std::future_status::ready)
            return std::nullopt;
        return run_.get();
    }

    // The loader took a header: the transfer is under way and the program holds the port.
    bool HeaderTaken() const { return headerTaken_.load(); }

private:
    std::atomic<bool> headerTaken_{false};
    sim::ReceiverSim receiver_;
    std::future<sim::SimResult> run_;
};

class UpgradetoolProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display (DISPLAY is not set); run under xvfb-run";
        ASSERT_TRUE(windows_.Connected()) << "cannot connect to display " << display;
    }

    void Launch(const std::string& port, const std::string& file)
    {
        program_ = std::make_unique<apptest::ChildProgram>(
            std::vector<std::string>{UPGRADETOOL_PATH, file},
            std::vector<std::string>{"UPGRADETOOL_PORTS=" + port, "NO_AT_BRIDGE=1"}, dir_.Path("upgradetool.log"));
        ASSERT_TRUE(program_->Started()) << "cannot start " << UPGRADETOOL_PATH;
    }

    // The program's viewable window titled `title`; 0 when none came by the deadline or the
    // program ended.
    x11test::WindowId AwaitWindow(const std::string& title, std::chrono::seconds deadline = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (program_->Running() && std::chrono::steady_clock::now() < end) {
            const auto found = windows_.Find(title, program_->Pid());
            if (!found.empty())
                return found.front();
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    bool AwaitNoWindow(const std::string& title, std::chrono::seconds deadline = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!windows_.Find(title, program_->Pid()).empty()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Closes the main window and expects the program to end well.
    void CloseProgram()
    {
        const x11test::WindowId main = AwaitWindow(kMainTitle);
        ASSERT_NE(main, 0u) << "no main window\n" << ProgramLog();
        ASSERT_TRUE(windows_.RequestClose(main));
        const std::optional<int> exit = program_->WaitForExit(60s);
        ASSERT_TRUE(exit) << "the program did not end after its window was closed\n" << ProgramLog();
        EXPECT_EQ(*exit, 0) << ProgramLog();
    }

    std::string ProgramLog() const
    {
        std::ifstream in(dir_.Path("upgradetool.log"));
        std::ostringstream text;
        text << in.rdbuf();
        return "upgradetool's output:\n" + text.str();
    }

    static sim::SimOptions Receiver(const std::string& image)
    {
        sim::SimOptions options;
        options.expectedImage = image;
        options.bootRetry = 1s;
        options.bootAttempts = 60;
        options.answerTimeout = 3s;
        return options;
    }

    TempDir dir_;
    x11test::X11Windows windows_;
    std::unique_ptr<apptest::ChildProgram> program_;
};

}  // namespace

TEST_F(UpgradetoolProgram, UpgradesTheReceiverFromTheCommandLineAndEndsWhenClosed)
{
    testsupport::PtyPair pair;
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(dir_, "app.rs232", 40000);
    RunningReceiver receiver(pair.master(), Receiver(file.image));
    Launch(pair.path(), file.path);

    const std::optional<sim::SimResult> result = receiver.Await(90s);
    ASSERT_TRUE(result) << "the receiver's upgrade did not end\n" << ProgramLog();
    EXPECT_TRUE(result->Correct()) << result->failure;
    EXPECT_TRUE(result->reportedOk);

    const x11test::WindowId box = AwaitWindow("Upgrade Event");
    ASSERT_NE(box, 0u) << "no \"Upgrade Event\" box\n" << ProgramLog();
    ASSERT_TRUE(windows_.RequestClose(box));
    ASSERT_TRUE(AwaitNoWindow("Upgrade Event"));

    CloseProgram();
    // The port is free again: the program closed it and dropped its lock.
    KelmorToolSet::PCCOM port(115200, pair.path());
    EXPECT_TRUE(port.Open()) << "error " << port.OpenError();
}

TEST_F(UpgradetoolProgram, FileThatCannotBeAddedIsReportedAndNothingStarts)
{
    testsupport::PtyPair pair;
    Launch(pair.path(), dir_.Path("missing.rs232"));

    const x11test::WindowId box = AwaitWindow("Open Rs232 Error");
    ASSERT_NE(box, 0u) << "no \"Open Rs232 Error\" box\n" << ProgramLog();
    ASSERT_TRUE(windows_.RequestClose(box));
    ASSERT_NE(AwaitWindow(kMainTitle), 0u) << ProgramLog();

    // No line was started, so the port is free while the program runs.
    {
        KelmorToolSet::PCCOM port(115200, pair.path());
        EXPECT_TRUE(port.Open()) << "error " << port.OpenError();
    }
    CloseProgram();
}

TEST_F(UpgradetoolProgram, ClosingDuringATransferEndsTheLineAndThenTheProgram)
{
    testsupport::PtyPair pair;
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(dir_, "app.rs232", 100000);
    sim::SimOptions options = Receiver(file.image);
    options.paceBaud = 115200;  // about nine seconds on the wire
    RunningReceiver receiver(pair.master(), options);
    Launch(pair.path(), file.path);

    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!receiver.HeaderTaken() && program_->Running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(receiver.HeaderTaken()) << "the transfer did not begin\n" << ProgramLog();

    CloseProgram();
    const std::optional<sim::SimResult> result = receiver.Await(0s);
    EXPECT_FALSE(result && result->reportedOk) << "the upgrade finished before the window was closed";
    KelmorToolSet::PCCOM port(115200, pair.path());
    EXPECT_TRUE(port.Open()) << "error " << port.OpenError();
}

namespace {


}  // namespace

TEST_F(UpgradetoolProgram, StationOptionServesUnitAfterUnitOnEveryPortAndRecordsEach)
{
    testsupport::PtyPair first, second;
    const apptest::UpgradeFile file = apptest::WriteUpgradeFile(dir_, "app.rs232", 30000);
    const std::string store = dir_.Path("records.sqlite");
    program_ = std::make_unique<apptest::ChildProgram>(
        std::vector<std::string>{UPGRADETOOL_PATH, "--station", file.path},
        std::vector<std::string>{"UPGRADETOOL_PORTS=" + first.path() + "," + second.path(), "NO_AT_BRIDGE=1",
                                 "UPGRADETOOL_RECORDS=" + store},
        dir_.Path("upgradetool.log"));
    ASSERT_TRUE(program_->Started());

    auto firstUnits = std::async(std::launch::async, [&] { return RunUnits(first.master(), file.image, {false, true}); });
    auto secondUnits = std::async(std::launch::async, [&] { return RunUnits(second.master(), file.image, {false, false}); });
    EXPECT_TRUE(firstUnits.get()) << ProgramLog();
    EXPECT_TRUE(secondUnits.get()) << ProgramLog();

    // The last unit's row is finished when the window has handled its result.
    std::vector<KelmorToolSet::Record> rows;
    const auto end = std::chrono::steady_clock::now() + 60s;
    do {
        std::this_thread::sleep_for(200ms);
        KelmorToolSet::RecordStore reader(store);
        rows = reader.Query({});
    } while ((rows.size() < 4 || rows.front().result == "running") && std::chrono::steady_clock::now() < end);
    CloseProgram();

    std::map<std::pair<std::string, std::string>, int> tally;
    for (const KelmorToolSet::Record& row : rows) {
        EXPECT_EQ(row.program, "upgradetool");
        EXPECT_EQ(row.filePath, file.path);
        ++tally[{row.port, row.result}];
    }
    const std::map<std::pair<std::string, std::string>, int> expected = {
        {{first.path(), "ok"}, 1}, {{first.path(), "failed"}, 1}, {{second.path(), "ok"}, 2}};
    EXPECT_EQ(tally, expected) << ProgramLog();
}

// A job that cannot be run is no window at all: the line in the job file that is wrong, on
// standard error and in a box, and the exit code of wrong usage, so a shortcut that names a
// broken job is noticed at once.
TEST_F(UpgradetoolProgram, RefusedJobOpensNoWindowAndEndsWithTheReasonAndExitCode2)
{
    testsupport::PtyPair pair;
    const std::string job = dir_.Path("line3.toml");
    std::ofstream(job) << "name = \"Line 3\"\nfile = \"app.rs232\"\nsha256 = \"not a hash\"\n"
                       << "[[port]]\nlabel = \"slot 1\"\nport = \"" << pair.path() << "\"\n";
    program_ = std::make_unique<apptest::ChildProgram>(std::vector<std::string>{UPGRADETOOL_PATH, "--job", job},
                                                       std::vector<std::string>{"NO_AT_BRIDGE=1"},
                                                       dir_.Path("upgradetool.log"));
    ASSERT_TRUE(program_->Started());

    const x11test::WindowId box = AwaitWindow("Station job");
    ASSERT_NE(box, 0u) << "no \"Station job\" box\n" << ProgramLog();
    EXPECT_TRUE(windows_.Find(kMainTitle, program_->Pid()).empty());
    ASSERT_TRUE(windows_.RequestClose(box));
    const std::optional<int> exit = program_->WaitForExit(60s);
    ASSERT_TRUE(exit) << "the program did not end after its box was closed\n" << ProgramLog();
    EXPECT_EQ(*exit, 2) << ProgramLog();
    EXPECT_NE(ProgramLog().find("upgradetool: " + job + ":3:"), std::string::npos) << ProgramLog();
}
