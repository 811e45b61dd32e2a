// upgradectl send: upgrade the receivers on one or more ports with a file or package.
#include <iostream>
#include <memory>

#include "AddFile.h"
#include "CentralOption.h"
#include "Commands.h"
#include "EventQueue.h"
#include "Interrupt.h"
#include "PortChoice.h"
#include "RecordsOption.h"
#include "UnitIdOption.h"
#include "SendSession.h"
#include "TextFields.h"
#include "WriterDrain.h"
#include "engine/LineManagerInstance.h"
#include "engine/PCCOMLineManager.h"
#include "records/RecordStore.h"
#include "records/RecordWriter.h"
#include "upgradefile/AddUpgradeFile.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// No ports means all that are found, and a timeout of 0 means none.
struct SendOptions {
    std::vector<std::string> ports;
    double timeoutSeconds = 0;
    bool json = false;
    std::string path;
    RecordsChoice records;
    CentralChoice central;
    std::string unitId;  // the pattern; empty: ids are not read
};

// A run goes on without its record when the store cannot be used; it says so once.
std::shared_ptr<RecordStore> OpenRecordsOrSayWhy(const RecordsChoice& choice)
{
    try {
        return OpenRecords(choice);
    } catch (const std::exception& error) {
        std::cerr << "upgradectl: not recording this run: " << error.what() << "\n";
        return nullptr;
    }
}

int RunSend(const SendOptions& options)
{
    UpgradeList list;
    // The file and the ports are settled before the line manager is installed, so a bad file or no
    // usable port ends the run with 1 before the records store is opened.
    const AddResult added = AddFileOrSayWhy(list, options.path);
    if (!added.Added())
        return 1;

    const std::vector<std::string> ports = PortsOrSayWhy(options.ports);
    if (ports.empty())
        return 1;
    InstallLineManager(std::make_shared<PCCOMLineManager>(ports));
    InstallInterruptHandler(WakeEventLoop);

    auto view = MakeProgressView(ChooseViewMode(options.json));
    // Refers to `view`, and the forwarder is given it too, so `view` is declared first and
    // destroyed after the forwarder.
    const auto say = [&view](const std::string& text) { view->Say(text); };
    std::shared_ptr<RecordStore> store = OpenRecordsOrSayWhy(options.records);
    // Without a store the path is empty. The result may be null, so each later use tests it.
    const std::unique_ptr<Forwarder> forwarder = StartForwarding(store ? store->Path() : "", options.central, say);
    Recording recording;
    recording.file = TrackedFileOf(options.path, added);
    recording.unitIdPattern = UnitIdPatternOf(options.unitId);
    // Without a store there is no writer, but the session still gets the file and the unit id
    // pattern.
    if (store)
        recording.writer = std::make_shared<RecordWriter>(store, WakeEventLoop);
    // Finished rows go on to the central database; a store that cannot take rows is said
    // once each time, and the run goes on.
    bool recordsWritable = true;
    const auto forwardFinished = [&] {
        // TakeFinished is called before `forwarder` is tested, so finished rows are taken from the
        // writer even when nothing forwards them.
        if (recording.writer && !recording.writer->TakeFinished().empty() && forwarder)
            forwarder->Notify();
    };
    const auto lookAtRecords = [&] {
        if (!recording.writer)
            return;
        forwardFinished();
        const RecordWriterStatus status = recording.writer->Status();
        // Speaks only on a change. Starting from true, a healthy store says nothing, a failing one
        // is mentioned once, and its recovery once more.
        if (status.writable != recordsWritable)
            say(RecordsStateText(status));
        recordsWritable = status.writable;
    };
    SendSession session(list, *view, &recording);
    std::optional<std::chrono::milliseconds> timeout;
    // Kept in milliseconds so that fractions count: 1.5 becomes 1500. Without the option `timeout`
    // stays empty.
    if (options.timeoutSeconds > 0)
        timeout = std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000));
    const int exitCode = session.Run(timeout, lookAtRecords);
    for (const PortOutcome& outcome : session.Outcomes())
        view->Say(outcome.port + ": " + outcome.summary);
    if (recording.writer) {
        // The order matters: the writer is drained first, the rows finished meanwhile are
        // announced to the forwarder, and only then is it stopped, with kForwardingGrace to pass
        // them on.
        const std::string unwritten = DrainWriter(*recording.writer, say);
        if (!unwritten.empty())
            view->Say(unwritten);
        forwardFinished();
    }
    if (forwarder) {
        const std::string leftOver = LeftOverText(forwarder->Stop(kForwardingGrace));
        if (!leftOver.empty())
            view->Say(leftOver);
    }
    // The session alone decides the exit code; rows left unwritten or not forwarded are only
    // reported.
    return exitCode;
}

}  // namespace

void AddSendCommand(CLI::App& app, int& exitCode)
{
    // The callback's copy of the pointer keeps the options alive after this function returns,
    // while CLI11 still writes to them.
    auto options = std::make_shared<SendOptions>();
    CLI::App* send = app.add_subcommand("send", "Upgrade the receivers on serial ports with a file or package");
    send->add_option("--port", options->ports, "serial device to use (repeat for several; default: all found)");
    send->add_option("--timeout", options->timeoutSeconds, "give up after this many seconds (default: never)")
        ->check(CLI::PositiveNumber);
    send->add_flag("--json", options->json, "one JSON object per event on standard output");
    send->add_option("FILE", options->path, ".rs232 upgrade file or .pck package")->required();
    AddUnitIdOption(*send, options->unitId);
    AddRecordsOptions(*send, options->records);
    AddCentralOption(*send, options->central);
    send->callback([options, &exitCode] { exitCode = RunSend(*options); });
}

}  // namespace upgradectl
