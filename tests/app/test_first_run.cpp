// What scripts/run shows a newcomer on a machine with a display and no serial port: the
// window on a virtual serial cable, the simulated receiver on its far end, a sample file.
// Driven from outside as an operator would, on the test's virtual display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/ChildProgram.h"
#include "support/TempDir.h"
#include "harness/X11Windows.h"

namespace {

const std::string kShowScript = std::string(PROJECT_DIR) + "/scripts/show";
const std::string kBuildDir = BUILD_DIR;

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(FirstRun, DemoWindowUpgradesTheSimulatedReceiverAndCleansUp)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    x11test::X11Windows x11;
    ASSERT_TRUE(x11.Connected());
    TempDir dir;
    const std::string log = dir.Path("show.log");
    const std::string sample = kBuildDir + "/demo/sample.rs232";

    // The sample is named on the window's command line, so the upgrade starts at once.
    apptest::ChildProgram show({"/bin/bash", kShowScript, "--demo", "--sample-size", "20000", "--", sample},
                               {"UPGRADETOOL_BUILD_DIR=" + kBuildDir}, log);
    ASSERT_TRUE(show.Started());

    // Only the windows the demo made: other tests' windows share the display.
    const auto ours = [&](const char* title) { return x11.FindInProcessTree(title, show.Pid()); };
    ASSERT_TRUE(WaitFor([&] { return !ours("Upgrade Event").empty(); }, std::chrono::seconds(120))) << ReadFile(log);
    for (auto box : ours("Upgrade Event"))
        x11.RequestClose(box);
    ASSERT_TRUE(WaitFor([&] { return !ours(" UpgradeTool ").empty(); }, std::chrono::seconds(10)));
    for (auto window : ours(" UpgradeTool "))
        x11.RequestClose(window);

    const auto exitCode = show.WaitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode.has_value()) << "closing the window must end the demo";
    EXPECT_EQ(*exitCode, 0) << ReadFile(log);
    // The receiver said it saw a correct upgrade, and everything the demo started is gone.
    EXPECT_NE(ReadFile(log).find("-> correct"), std::string::npos) << ReadFile(log);
    EXPECT_EQ(std::system(("pgrep -f '" + kBuildDir + "/demo/(receiver|port)' >/dev/null").c_str()) == 0, false)
        << "the receiver or the virtual cable outlived the window";
}
