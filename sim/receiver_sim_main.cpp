// receiver-sim: a simulated receiver boot loader on a serial device or pty end, for demos
// and for trying the tool without hardware. Exit 0: every upgrade it saw was complete and
// correct (whatever result it was told to report); 1: otherwise; 2: usage errors.
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "sim/RawSerialPort.h"
#include "sim/ReceiverSim.h"
#include "sim/StopSignals.h"
#include "upgradefile/Rs232Header.h"

namespace {

using namespace std::chrono;

// A stop handler is a plain function pointer and carries no context, so it finds the receiver
// through this. Null except while main's receiver is running.
sim::ReceiverSim* g_receiver = nullptr;

void StopOnSignal()
{
    // Only sets an atomic flag: safe in a signal handler.
    if (g_receiver)
        g_receiver->Stop();
}

// The cast drops fractions of a millisecond: 2.5 gives 2500 ms, while 0.0004 gives 0 ms.
milliseconds Seconds(double seconds)
{
    return duration_cast<milliseconds>(duration<double>(seconds));
}

// A readable, valid .rs232 file, or an error text.
bool LoadExpectedImage(const std::string& path, KelmorToolSet::ByteBuffer& image, std::string& error)
{
    if (!KelmorToolSet::ReadWholeFile(path, image)) {
        error = "cannot read " + path;
        return false;
    }
    // Parsing is only a check: the caller gets the bytes as read from the file, not the parsed
    // record. When it fails, image stays filled, so only the return value tells whether to use it.
    KelmorToolSet::Rs232Header record;
    record.Data = image;
    if (!record.Parse()) {
        error = path + " is not a valid .rs232 file";
        return false;
    }
    return true;
}

void PrintCycle(const sim::SimResult& result, int number)
{
    std::printf("upgrade %d: %s, header %s, %u of %u blocks verified (%u requests, %u bad answers), "
                "%llu bytes received, payload %s%s -> %s\n",
                number, sim::SimEndName(result.end), result.headerOk ? "ok" : "missing", result.blocksVerified,
                result.blockCount, result.blocksRequested, result.badAnswers,
                static_cast<unsigned long long>(result.bytesReceived), result.payloadOk ? "ok" : "bad",
                result.expectOk ? "" : ", differs from the expected file",
                result.Correct() ? "correct" : "NOT correct");
    if (!result.failure.empty())
        std::printf("  %s\n", result.failure.c_str());
    // Into a pipe or a file stdout is buffered in blocks; without the flush a summary could stay
    // unseen while later upgrades run.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"receiver-sim - a simulated receiver boot loader on a serial line"};
    std::string port;
    std::string expectPath;
    // Taken in seconds as doubles and converted after parsing, because the options hold
    // milliseconds. The values set here are also the defaults the help shows, since
    // capture_default_str reads them when the option is added.
    double bootRetry = 3.0;
    double writeTime = 0.0;
    bool quiet = false;
    std::string order = "seq";
    std::string result = "ok";
    sim::SimOptions options;
    app.add_option("PORT", port, "serial device or pseudo-terminal to run on")->required();
    app.add_option("--block", options.blockSize, "bytes per DataRequest")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    app.add_option("--order", order, "order of the blocks")
        ->check(CLI::IsMember({"seq", "random"}))
        ->capture_default_str();
    app.add_option("--seed", options.seed, "seed of the random order (0: pick one)");
    app.add_option("--expect", expectPath, ".rs232 file the PC should be sending")->check(CLI::ExistingFile);
    app.add_option("--result", result, "result to report for a verified upgrade")
        ->check(CLI::IsMember({"ok", "fail"}))
        ->capture_default_str();
    app.add_option("--pace", options.paceBaud, "pace every byte like an 8-N-1 wire at this baud rate (0: unpaced)");
    app.add_option("--boot-retry", bootRetry, "seconds between DownloadRequests while unanswered")
        ->check(CLI::Range(0.01, 3600.0))
        ->capture_default_str();
    app.add_option("--boot-attempts", options.bootAttempts, "DownloadRequests before giving up (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--power-cycles", options.powerCycles, "upgrades in a row (0: until Ctrl-C or the line closes)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--write-time", writeTime, "seconds that writing the flash takes")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    // Each --say takes exactly one value, so the word after it is left to be read as PORT; a
    // second line needs a second --say.
    app.add_option("--say", options.greeting, "a line to print at power-on before the first request (repeatable)")
        ->allow_extra_args(false);
    app.add_flag("-q,--quiet", quiet, "print only the summary of each upgrade");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error. Help gives 0; any other code becomes 2, because 1
        // means that the run itself went wrong.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    // IsMember has let through two words only, so whatever is not "random" is "seq"; the same
    // holds for the result below.
    options.order = order == "random" ? sim::BlockOrder::Random : sim::BlockOrder::Sequential;
    options.result = result == "fail" ? sim::ReportedResult::Failure : sim::ReportedResult::Ok;
    options.bootRetry = Seconds(bootRetry);
    options.writeTime = Seconds(writeTime);

    // Done before the port is opened, so an unusable file ends the program with 2 and the device
    // untouched.
    if (!expectPath.empty()) {
        KelmorToolSet::ByteBuffer image;
        std::string error;
        if (!LoadExpectedImage(expectPath, image, error)) {
            std::cerr << "receiver-sim: " << error << '\n';
            return 2;
        }
        options.expectedImage = std::move(image);
    }

    std::string error;
    const int fd = sim::OpenRawSerialPort(port, error);
    if (fd < 0) {
        std::cerr << "receiver-sim: " << port << ": " << error << '\n';
        return 1;
    }

    // Notes go to stderr and summaries to stdout, so the two can be redirected apart. With --quiet
    // the sink stays as constructed.
    sim::ReceiverSim::NoteSink notes;
    if (!quiet)
        notes = [](const std::string& text) { std::cerr << "receiver-sim: " << text << std::endl; };
    // Declared outside the block because it is read after the receiver is gone. The block itself
    // makes sure the receiver, which works on fd, is destroyed before fd is closed.
    sim::SimRunSummary summary;
    {
        sim::ReceiverSim receiver(fd, options, notes);
        // Order matters: the pointer is set before the handlers go in and cleared only after they
        // are removed, all within the receiver's lifetime.
        g_receiver = &receiver;
        sim::InstallStopHandlers(StopOnSignal);
        int number = 0;
        // Called with the result of each upgrade; number is raised first, so the first one prints
        // as upgrade 1.
        summary = receiver.Run([&number](const sim::SimResult& result) { PrintCycle(result, ++number); });
        sim::RemoveStopHandlers();
        g_receiver = nullptr;
    }
    sim::CloseRawSerialPort(fd);
    std::printf("%d of %d upgrades correct\n", summary.correct, summary.cycles);
    return summary.allCorrect ? 0 : 1;
}
