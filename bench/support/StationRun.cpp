/*
 * Runs the station as a child against simulated receivers, then compares its records with what the
 * receivers measured. RunStation waits until the ports are armed, starts one thread per line, and
 * takes CPU readings on both sides of their work before the station ends. RecordedSeconds reads
 * the store's durations, and WireOverRecorded sets them against the wire times; the receiver's
 * serial is the key that joins the two.
 */
#include "StationRun.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "net/Ser2net.h"
#include "records/RecordStore.h"
#include "sim/ReceiverSim.h"
#include "support/ChildProcess.h"
#include "support/ProcCpu.h"
#include "support/PtyLines.h"
#include "support/SpawnQuiet.h"

namespace bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Counts matches that do not overlap, since the search resumes after each one. `word` must not be
// empty, or the position would never advance.
std::size_t Count(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(word, at)) != std::string::npos; at += word.size())
        ++count;
    return count;
}

std::vector<std::string> StationWords(const StationRunOptions& options, const std::vector<std::string>& ports)
{
    std::vector<std::string> words{options.upgradectl, "station", "--json", "--unit-id", "S/N: (\\S+)"};
    if (options.store.empty()) {
        words.push_back("--no-records");
    } else {
        words.push_back("--records");
        words.push_back(options.store);
    }
    // The station's total is over all lines: 4 lines with 3 units each give --units 12. With ctrlC
    // no total is passed, and the signal ends the run instead.
    if (!options.ctrlC) {
        words.push_back("--units");
        words.push_back(std::to_string(options.lines * options.unitsPerLine));
    }
    const std::vector<std::string> portWords = PortArguments(ports);
    words.insert(words.end(), portWords.begin(), portWords.end());
    words.push_back(options.file);
    return words;
}

// One line's receiver: its units one after another, a quiet gap between; each verified
// unit's time from power-on to its result.
void ServeLine(const StationRunOptions& options, int line, int fd, std::map<std::string, double>& wire,
               std::vector<std::string>& failures, std::mutex& lock)
{
    for (int unit = 0; unit < options.unitsPerLine; ++unit) {
        if (unit > 0)
            std::this_thread::sleep_for(options.gap);
        const std::string serial = options.serialPrefix + "-" + std::to_string(line) + "-" + std::to_string(unit);
        sim::SimOptions sim;
        sim.paceBaud = 115200;
        sim.greeting = {"S/N: " + serial};
        sim::ReceiverSim receiver(fd, sim);
        const auto begun = Clock::now();
        const sim::SimResult result = receiver.RunUpgrade();
        const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
        // The map and the list are shared by all line threads. The lock is taken after the upgrade
        // and released at the end of each pass, so neither the run nor the gap holds up other
        // lines.
        std::lock_guard<std::mutex> hold(lock);
        if (result.Correct() && result.reportedOk)
            wire[serial] = seconds;
        else
            failures.push_back(serial + ": " + (result.failure.empty() ? "not verified" : result.failure));
    }
}

}  // namespace

StationRunResult RunStation(const StationRunOptions& options)
{
    auto pairs = MakePtyPairs(options.lines);
    std::vector<std::string> ports = PathsOf(pairs);
    std::unique_ptr<nettest::Ser2net> server;
    if (options.throughSer2net) {
        std::vector<nettest::Ser2netLine> bridged;
        for (const std::string& port : ports)
            bridged.push_back({port, nettest::Accepter::Rfc2217});
        server = std::make_unique<nettest::Ser2net>(bridged);
        // The station gets the server's port names, while the receivers go on playing on the
        // masters of the pairs behind it.
        for (std::size_t i = 0; i < ports.size(); ++i)
            ports[i] = server->PortName(i);
    }
    // Declared after the pairs and the server, so it is destroyed before them when something below
    // throws.
    testsupport::ChildProcess station(StationWords(options, ports), {}, options.folder + "/station.json");
    const auto armedBy = Clock::now() + 120s;
    // The quotes belong to the searched word, so a longer event name does not match. The whole
    // output so far is counted again on each pass.
    while (Count(station.Output(), "\"EventReady\"") < static_cast<std::size_t>(options.lines)) {
        if (Clock::now() > armedBy)
            throw std::runtime_error("the station did not arm every port within two minutes");
        std::this_thread::sleep_for(100ms);
    }
    const pid_t pid = station.Pid();
    StationRunResult result;
    // Read once the ports are armed, which keeps the station's start-up out of the figures. A
    // process's main thread has the pid as its thread id.
    const double processBefore = ProcessCpuSeconds(pid);
    const double mainBefore = ThreadCpuSeconds(pid, pid);
    const auto begun = Clock::now();
    std::vector<std::string> failures;
    std::mutex lock;
    std::vector<std::thread> receivers;
    for (int line = 0; line < options.lines; ++line)
        receivers.emplace_back([&, line] {
            ServeLine(options, line, pairs[static_cast<std::size_t>(line)]->master(), result.wireSeconds, failures, lock);
        });
    for (std::thread& receiver : receivers)
        receiver.join();
    // Includes the quiet gaps: 3 units per line with a 9 second gap add at least 18 seconds.
    result.unitsWall = std::chrono::duration<double>(Clock::now() - begun).count();
    result.processCpu = ProcessCpuSeconds(pid) - processBefore;
    result.mainThreadCpu = ThreadCpuSeconds(pid, pid) - mainBefore;
    if (options.ctrlC) {
        // Once the station has taken every unit's result (rows perhaps still on their way to
        // the store): a Ctrl-C before that cuts a unit it has not heard end.
        const auto heardBy = Clock::now() + 60s;
        // Only verified units are in wireSeconds, so failed ones are not waited for. After 60
        // seconds the signal is sent regardless.
        while (Count(station.Output(), "\"EventUpgradeOk\"") < result.wireSeconds.size() && Clock::now() < heardBy)
            std::this_thread::sleep_for(1ms);
        station.Signal(SIGINT);
    }
    result.exitCode = station.Wait(600);
    result.output = station.Output();
    // Thrown only after the station has ended, and with the first failure alone, though others may
    // have been collected.
    if (!failures.empty())
        throw std::runtime_error(failures.front());
    return result;
}

std::map<std::string, double> RecordedSeconds(const std::string& store, std::chrono::system_clock::time_point since)
{
    KelmorToolSet::RecordStore records(store);
    KelmorToolSet::RecordFilter filter;
    filter.result = KelmorToolSet::AttemptResult::Ok;
    filter.since = since;
    std::map<std::string, double> seconds;
    for (const KelmorToolSet::Record& row : records.Query(filter))
        if (row.unitId && row.durationMs)
            seconds[*row.unitId] = static_cast<double>(*row.durationMs) / 1000.0;
    return seconds;
}

// Goes through the wire times only, so a recorded unit that no receiver measured is ignored.
Ratios WireOverRecorded(const std::map<std::string, double>& wire, const std::map<std::string, double>& recorded)
{
    Ratios ratios;
    std::vector<double> values;
    for (const auto& [serial, seconds] : wire) {
        const auto found = recorded.find(serial);
        // A duration of zero or less counts as unrecorded too, which also keeps the division below
        // from dividing by zero.
        if (found == recorded.end() || found->second <= 0) {
            ratios.unrecorded.push_back(serial);
            continue;
        }
        values.push_back(seconds / found->second);
    }
    std::sort(values.begin(), values.end());
    ratios.compared = values.size();
    if (!values.empty()) {
        // For an even count this is the upper of the two middle values: 0.9, 1.0, 1.1, 1.2 give
        // 1.1. With nothing compared, both ratios stay 0.
        ratios.median = values[values.size() / 2];
        ratios.worst = values.front();
    }
    return ratios;
}

}  // namespace bench
