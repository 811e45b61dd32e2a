/*
 * Collects resource readings on a thread of its own and boils them down to figures. Run calls
 * SampleOnce about once per kPeriod, which appends (seconds, value) points to series_; Figures
 * reads them later. Both hold mutex_, so figures may be asked for while sampling goes on. Finish
 * must come before the object goes, and the destructor sees to that.
 */
#include "soak/SoakSampler.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace soak {

namespace {

using namespace std::chrono_literals;
constexpr auto kPeriod = 10s;

// A field of /proc/PID/status ("VmRSS:	  1234 kB" gives 1234); -1 when missing.
double StatusField(pid_t pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            // Reading a number skips the blanks after the colon and stops before the unit.
            std::istringstream value(line.substr(name.size() + 1));
            double number = -1;
            value >> number;
            return number;
        }
    return -1;
}

double OpenDescriptors(pid_t pid)
{
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir)
        return -1;
    double count = 0;
    // Skips "." and ".."; the other entries are one per open descriptor.
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

}  // namespace

// The slope is sxy / sxx about the means, per second, times 3600. Points (0,10), (10,12), (20,14)
// have means 10 and 12, so sxy is 40 and sxx 200: 0.2 per second, 720 per hour.
double SlopePerHour(const std::vector<std::pair<double, double>>& points)
{
    if (points.size() < 2)
        return 0;
    double sx = 0, sy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
    }
    const double n = static_cast<double>(points.size());
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
    }
    // sxx is 0 when all points share one time, and no line can be fitted.
    return sxx > 0 ? sxy / sxx * 3600.0 : 0;
}

SoakSampler::SoakSampler(SoakStation& station, std::string walPath)
    : station_(station), walPath_(std::move(walPath))
{
}

SoakSampler::~SoakSampler()
{
    Finish();
}

void SoakSampler::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void SoakSampler::Finish()
{
    finishing_ = true;
    // After the first join the thread is no longer joinable, so a second Finish does nothing.
    if (thread_.joinable())
        thread_.join();
}

void SoakSampler::Run()
{
    const auto begun = std::chrono::steady_clock::now();
    auto next = begun;
    while (!finishing_) {
        if (std::chrono::steady_clock::now() >= next) {
            SampleOnce(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
            // Steps from the planned time, not from now, so that small delays do not add up.
            next += kPeriod;
        }
        // Short naps let Finish return without waiting out a whole period.
        std::this_thread::sleep_for(100ms);
    }
}

void SoakSampler::SampleOnce(double seconds)
{
    // Asked before mutex_ is taken: the station holds its own lock while a run ends, and readers
    // of the figures need not wait for that.
    const pid_t pid = station_.CurrentPid();
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat wal {};
    if (stat(walPath_.c_str(), &wal) == 0)
        series_["wal_bytes"].emplace_back(seconds, static_cast<double>(wal.st_size));
    if (pid <= 0)
        return;
    // lastPid_ is kept while no run is up, so the next run still counts as a restart. The first
    // run does not.
    if (lastPid_ > 0 && pid != lastPid_)
        ++restarts_;
    lastPid_ = pid;
    // A run that ends between the reads gives -1 for what it no longer has: that sample is left out.
    const double rss = StatusField(pid, "VmRSS");
    const double threads = StatusField(pid, "Threads");
    const double fds = OpenDescriptors(pid);
    if (rss >= 0)
        series_["rss_kib"].emplace_back(seconds, rss);
    if (threads >= 0)
        series_["threads"].emplace_back(seconds, threads);
    if (fds >= 0)
        series_["fds"].emplace_back(seconds, fds);
}

std::map<std::string, ResourceFigures> SoakSampler::Figures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, ResourceFigures> figures;
    for (const char* name : {"rss_kib", "fds", "threads", "wal_bytes"}) {
        // Creates the entry even without samples, so each resource is listed, with zeros.
        ResourceFigures& f = figures[name];
        const auto found = series_.find(name);
        if (found == series_.end() || found->second.empty())
            continue;
        const auto& points = found->second;
        f.samples = static_cast<int>(points.size());
        f.start = points.front().second;
        f.end = points.back().second;
        for (const auto& point : points)
            f.max = std::max(f.max, point.second);
        f.slopePerHour = SlopePerHour(points);
    }
    return figures;
}

int SoakSampler::RestartsSeen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return restarts_;
}

}  // namespace soak
