#pragma once
// `upgradectl station` as a child process serving simulated receivers on pty pairs (or through
// a ser2net on loopback), for the station's figures: each unit's time on the wire, what the
// records store says it took, and the CPU the station spent while the units ran, the whole
// process and its main thread (the one front-end thread every event goes through). Each
// receiver greets with its own serial number, which the station reads as the unit's id.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct StationRunOptions {
    std::string upgradectl;
    std::string folder;         // for the station's output
    std::string file;           // the image served
    std::string store;          // the records store; empty: --no-records
    std::string serialPrefix;   // receivers greet with "S/N: PREFIX-LINE-UNIT"
    int lines = 1;
    int unitsPerLine = 1;
    bool throughSer2net = false;
    // Between units on one line: longer than the quiet time after which a station arms a line again.
    std::chrono::seconds gap{9};
    // Ctrl-C as soon as the station has heard the last unit's result, rows perhaps still on
    // their way to the store; else the station ends by itself after its units (--units).
    bool ctrlC = false;
};

struct StationRunResult {
    std::map<std::string, double> wireSeconds;  // each verified unit's, from power-on to its result, by serial
    double processCpu = 0;     // seconds of CPU while the units ran
    double mainThreadCpu = 0;
    double unitsWall = 0;      // seconds from the first power-on to the last result
    int exitCode = -1;
    std::string output;        // what the station said (JSON lines and its words)
};

// Throws std::runtime_error when the station does not arm its ports or a receiver is not served.
StationRunResult RunStation(const StationRunOptions& options);
// Seconds each unit's ok row started at or after `since` says it took (duration_ms), by unit id.
std::map<std::string, double> RecordedSeconds(const std::string& store, std::chrono::system_clock::time_point since);
// The median and the lowest of wire time / recorded time over the units both know; the units missing a row.
struct Ratios {
    double median = 0;
    double worst = 0;
    std::size_t compared = 0;
    std::vector<std::string> unrecorded;
};
Ratios WireOverRecorded(const std::map<std::string, double>& wire, const std::map<std::string, double>& recorded);

}  // namespace bench
