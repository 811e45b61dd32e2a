// upgradectl demo: a complete upgrade on this machine, with the simulated receiver on the
// far end of a virtual serial cable. Nothing but this process is needed.
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <random>
#include <system_error>
#include <thread>

#include "Commands.h"
#include "EventQueue.h"
#include "Interrupt.h"
#include "SendSession.h"
#include "TempDirectory.h"
#include "VirtualCable.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"
#include "sim/ReceiverSim.h"
#include "upgradefile/AddUpgradeFile.h"
#include "upgradefile/Rs232Header.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// How long the receiver may take, after the PC's side is done, to finish its run (the
// reboot line it prints after its result); generous for a machine busy with other work.
constexpr auto kReceiverFinishes = std::chrono::seconds(20);

struct DemoOptions {
    uint32_t size = 256 * 1024;
    unsigned pace = 0;
    bool json = false;
    std::string writeSample;  // only write the sample file here and stop
};

// A sample upgrade file: an application image of `size` pseudo-random bytes.
void WriteSampleFile(uint32_t size, const std::string& path)
{
    Rs232Header record;
    record.SetHeader("DEMO", "RECEIVER-SIM", "HW1.0", "V2.1.0", "001", "APP", "");
    std::mt19937 random(2026);
    record.Data.resize(size);
    for (char& c : record.Data)
        c = static_cast<char>(random());
    record.SaveFile(path);
}

int WriteSampleOnly(const DemoOptions& options)
{
    try {
        WriteSampleFile(options.size, options.writeSample);
    } catch (const std::exception&) {
        std::cerr << "upgradectl: cannot write " << options.writeSample << "\n";
        return 1;
    }
    std::cout << options.writeSample << "\n";
    return 0;
}

// The cable, or null once the reason is told: not every system can make one.
std::unique_ptr<VirtualCable> MakeCable()
{
    try {
        return std::make_unique<VirtualCable>();
    } catch (const std::exception& e) {
        std::cerr << "upgradectl: " << e.what() << "\n";
        return nullptr;
    }
}

int RunDemo(const DemoOptions& options)
{
    if (!options.writeSample.empty())
        return WriteSampleOnly(options);
    const std::unique_ptr<VirtualCable> cable = MakeCable();
    if (!cable)
        return 1;
    const std::string folder = MakeTempDirectory("upgradectl-demo");
    if (folder.empty()) {
        std::cerr << "upgradectl: cannot make a temporary folder\n";
        return 1;
    }
    const std::string path = folder + "/sample.rs232";
    WriteSampleFile(options.size, path);
    UpgradeList list;
    const AddResult added = AddUpgradeFile(list, path);
    if (!added.Added()) {
        std::cerr << "upgradectl: cannot load the sample file: " << added.message << "\n";
        return 1;
    }

    InstallLineManager(std::make_shared<PCCOMLineManager>(std::vector<std::string>{cable->DevicePath()}));
    InstallInterruptHandler(WakeEventLoop);

    sim::SimOptions simOptions;
    simOptions.paceBaud = options.pace;
    simOptions.bootRetry = std::chrono::milliseconds(1000);
    simOptions.writeTime = std::chrono::milliseconds(options.pace ? 1500 : 500);
    simOptions.expectedImage = list.Get(0)->Image;
    sim::ReceiverSim receiver(cable->ReceiverEnd(), simOptions);
    sim::SimResult seen;
    std::promise<void> verdict;
    std::future<void> verdictGiven = verdict.get_future();
    std::thread receiverThread([&] {
        seen = receiver.RunUpgrade();
        verdict.set_value();
    });

    auto view = MakeProgressView(ChooseViewMode(options.json));
    view->Say("upgradectl demo: sending " + path + " (" + std::to_string(options.size) + " bytes) to a simulated receiver on " +
              cable->DevicePath() + (options.pace ? " at " + std::to_string(options.pace) + " baud" : ""));
    SendSession session(list, *view);
    const int exitCode = session.Run(std::chrono::minutes(30));
    // The PC's side is done when it has read the receiver's result; the receiver is done
    // after it has said it reboots. A transfer that went well has its receiver finish on its
    // own, and is not cut short while it does; one that did not is stopped at once.
    if (exitCode == 0)
        verdictGiven.wait_for(kReceiverFinishes);
    receiver.Stop();
    receiverThread.join();

    for (const PortOutcome& outcome : session.Outcomes())
        view->Say(outcome.port + ": " + outcome.summary);
    view->Say(std::string("receiver: ") + (seen.Correct() ? "every block and the whole image verified"
                                                          : "saw a bad upgrade: " + seen.failure));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return exitCode == 0 && !seen.Correct() ? 1 : exitCode;
}

}  // namespace

void AddDemoCommand(CLI::App& app, int& exitCode)
{
    auto options = std::make_shared<DemoOptions>();
    CLI::App* demo = app.add_subcommand("demo", "Show a complete upgrade to a simulated receiver on this machine");
    demo->add_option("--size", options->size, "payload size in bytes (default 262144)")
        ->check(CLI::Range(1u, 64u * 1024u * 1024u));
    demo->add_option("--pace", options->pace, "pace the receiver like a real wire at this baud rate (e.g. 115200)");
    demo->add_flag("--json", options->json, "one JSON object per event on standard output");
    demo->add_option("--write-sample", options->writeSample, "only write the sample upgrade file to this path");
    demo->callback([options, &exitCode] { exitCode = RunDemo(*options); });
}

}  // namespace upgradectl
