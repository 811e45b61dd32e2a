// upgradectl send: upgrade the receivers on one or more ports with a file or package.
#include <iostream>
#include <memory>

#include "AddFile.h"
#include "Commands.h"
#include "EventQueue.h"
#include "Interrupt.h"
#include "SendSession.h"
#include "TextFields.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"
#include "engine/PortDiscovery.h"
#include "upgradefile/AddUpgradeFile.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

struct SendOptions {
    std::vector<std::string> ports;
    double timeoutSeconds = 0;
    bool json = false;
    std::string path;
};

int RunSend(const SendOptions& options)
{
    UpgradeList list;
    if (!AddFileOrSayWhy(list, options.path).Added())
        return 1;

    const std::vector<std::string> ports = options.ports.empty() ? DiscoverPorts() : options.ports;
    if (ports.empty()) {
        std::cerr << "upgradectl: no serial ports found (name them with --port)\n";
        return 1;
    }
    InstallLineManager(std::make_shared<PCCOMLineManager>(ports));
    InstallInterruptHandler(WakeEventLoop);

    auto view = MakeProgressView(ChooseViewMode(options.json));
    SendSession session(list, *view);
    std::optional<std::chrono::milliseconds> timeout;
    if (options.timeoutSeconds > 0)
        timeout = std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000));
    const int exitCode = session.Run(timeout);
    for (const PortOutcome& outcome : session.Outcomes())
        view->Say(outcome.port + ": " + outcome.summary);
    return exitCode;
}

}  // namespace

void AddSendCommand(CLI::App& app, int& exitCode)
{
    auto options = std::make_shared<SendOptions>();
    CLI::App* send = app.add_subcommand("send", "Upgrade the receivers on serial ports with a file or package");
    send->add_option("--port", options->ports, "serial device to use (repeat for several; default: all found)");
    send->add_option("--timeout", options->timeoutSeconds, "give up after this many seconds (default: never)")
        ->check(CLI::PositiveNumber);
    send->add_flag("--json", options->json, "one JSON object per event on standard output");
    send->add_option("FILE", options->path, ".rs232 upgrade file or .pck package")->required();
    send->callback([options, &exitCode] { exitCode = RunSend(*options); });
}

}  // namespace upgradectl
