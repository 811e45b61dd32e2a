#pragma once
// Samples the station every ten seconds: resident memory, open descriptors, threads, and the
// records store's log (-wal) size; across the station's restarts it samples whichever run is
// current. Each resource's figures: first and last sample, the largest, and the slope of a
// least-squares line through all samples, per hour. Start/Finish from the main thread.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "soak/SoakStation.h"

namespace soak {

struct ResourceFigures {
    int samples = 0;
    double start = 0, end = 0, max = 0, slopePerHour = 0;
};

// The slope per hour of the least-squares line through (seconds, value); 0 for fewer than two.
double SlopePerHour(const std::vector<std::pair<double, double>>& points);

class SoakSampler {
public:
    SoakSampler(SoakStation& station, std::string walPath);
    ~SoakSampler();

    void Start();
    void Finish();
    // By resource: "rss_kib", "fds", "threads", "wal_bytes".
    std::map<std::string, ResourceFigures> Figures() const;
    // Station runs seen by the sampler beyond the first.
    int RestartsSeen() const;

private:
    void Run();
    void SampleOnce(double seconds);

    SoakStation& station_;
    std::string walPath_;
    std::atomic<bool> finishing_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::pair<double, double>>> series_;
    pid_t lastPid_ = -1;
    int restarts_ = 0;
};

}  // namespace soak
