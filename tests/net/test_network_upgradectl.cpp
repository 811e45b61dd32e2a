// upgradectl as a real child process on network port names: a whole upgrade through ser2net,
// and the port list as given in the environment.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "FloodServer.h"
#include "Ser2net.h"
#include "sim/ReceiverSim.h"
#include "support/PtyPair.h"
#include "support/RunProcess.h"
#include "support/JsonLines.h"
#include "support/TempDir.h"
#include "support/TestUpgradeFile.h"
#include "upgradefile/Rs232Header.h"

using namespace nettest;
using testsupport::RunProcess;

using testsupport::JsonLines;

namespace {

// Runs the built upgradectl program as a child process and judges it by exit code, output and
// elapsed time. The send tests give it a port name served from within the test: a ser2net in front
// of a simulated receiver, or a server that floods. The listing test only passes names through the
// environment and compares the JSON and text output with them.
const std::string kUpgradectl = UPGRADECTL_PATH;

// Every fifth byte is 0xFF, the byte Telnet doubles, so the payload exercises that doubling: it
// starts FF 0D 1A 27 34 FF 4E.
std::string WriteUpgradeFile(const TempDir& dir, std::size_t size)
{
    return testsupport::WriteTestUpgradeFile(
        dir, "app.rs232", size, [](std::size_t i) { return static_cast<char>(i % 5 == 0 ? 0xFF : i * 13); });
}


}  // namespace

TEST(UpgradectlOnNetworkPorts, SendUpgradesAReceiverBehindSer2net)
{
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 60000);
    testsupport::PtyPair pair;
    // ser2net opens the path end of the pseudo-terminal pair and the simulated receiver works on
    // the master end, so all traffic crosses the Telnet link.
    Ser2net server({{pair.path(), Accepter::Rfc2217}});
    sim::SimOptions options;
    options.bootRetry = std::chrono::milliseconds(500);
    options.order = sim::BlockOrder::Random;
    options.answerTimeout = std::chrono::seconds(15);
    sim::ReceiverSim receiver(pair.master(), options);
    // Written by the loader thread through the lambda's reference, so it must outlive that thread
    // and may be read only after join.
    sim::SimRunSummary summary;
    std::thread loader([&] { summary = receiver.Run(); });

    const std::string port = server.PortName(0);
    const auto run = RunProcess({kUpgradectl, "send", "--json", "--timeout", "120", "--port", port, file});
    // Stop comes before join because join waits until Run has returned.
    receiver.Stop();
    loader.join();

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(summary.allCorrect) << summary.last.failure;
    const auto events = JsonLines(run.out);
    // Without this, an empty output would pass the loop below unchecked and back() would be
    // undefined.
    ASSERT_FALSE(events.empty());
    for (const auto& event : events)
        EXPECT_EQ(event["port"], port);
    EXPECT_EQ(events.back()["percent"], 100);
    EXPECT_NE(run.err.find(port + ": ok, 1 entry sent"), std::string::npos) << run.err;
}

TEST(UpgradectlOnNetworkPorts, PortsShowsNetworkNamesAsGivenWithoutLocalDetails)
{
    const std::vector<std::string> names{"rfc2217://line-box:4002", "socket://[::1]:4001", "rfc2217://10.0.0.9:4000"};
    const std::string variable = "UPGRADETOOL_PORTS=" + names[0] + "," + names[1] + "," + names[2];

    const auto json = RunProcess({kUpgradectl, "ports", "--json"}, {variable});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto list = nlohmann::json::parse(json.out);
    // Must hold before the loop indexes the list by the same positions as names.
    ASSERT_EQ(list.size(), names.size());
    for (std::size_t line = 0; line < names.size(); ++line) {
        EXPECT_EQ(list[line]["line"], line);
        EXPECT_EQ(list[line]["port"], names[line]);
        EXPECT_TRUE(list[line]["by_id"].empty());
        EXPECT_TRUE(list[line]["by_path"].empty());
        EXPECT_EQ(list[line]["description"], "");
    }

    const auto text = RunProcess({kUpgradectl, "ports"}, {variable});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "0  " + names[0] + "\n1  " + names[1] + "\n2  " + names[2] + "\n");
}

// Ctrl-C while a hostile device server floods the port, with data or with Telnet requests it
// never reads the answers to: send releases the port and ends within the grace a program
// has to end in (5 s), not after waiting out a write to the server.
TEST(UpgradectlOnNetworkPorts, CtrlCEndsSendInTimeWhileTheDeviceServerFloodsThePort)
{
    constexpr int kInterruptAfterMs = 2000;
    constexpr int kGraceMs = 5000;
    TempDir dir;
    const std::string file = WriteUpgradeFile(dir, 6000);
    for (const auto flood : {FloodServer::Flood::Data, FloodServer::Flood::Commands}) {
        SCOPED_TRACE(flood == FloodServer::Flood::Data ? "data" : "commands");
        FloodServer server(flood);
        // Taken before the child starts, so the measured time includes the 2000 ms before the
        // interrupt; the limit below is therefore 7000 ms.
        const auto begin = std::chrono::steady_clock::now();
        const auto run = RunProcess({kUpgradectl, "send", "--no-records", "--port", server.PortName(), file}, {}, 60,
                                    kInterruptAfterMs);
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        RecordProperty("ended_after_interrupt_ms", std::to_string(tookMs.count() - kInterruptAfterMs));
        // 130 is 128 plus SIGINT's number 2, the usual status of a program ended by Ctrl-C.
        EXPECT_EQ(run.exitCode, 130) << run.err;
        EXPECT_LT(tookMs.count(), kInterruptAfterMs + kGraceMs) << run.err;
        // Guards against a pass in which the port was never under load.
        EXPECT_GT(server.Sent(), 0u) << "the flood never began: " << run.err;
    }
}
