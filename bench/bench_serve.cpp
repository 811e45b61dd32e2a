// The served line's cost to a station: 16 busy lines' views posted as a station's thread posts
// them, with no reader and with 50 events clients (in a process of their own, so their reading
// is not counted), and the station process's CPU and memory over the same span side by side.
// Goal: 50 clients on 16 busy lines cost the station under 5 % of a core.
//
// usage: bench_serve [SECONDS per run, default 20] [CLIENTS, default 50]
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "serve/LineJson.h"
#include "serve/LineServer.h"
#include "serve/LiveLog.h"
#include "support/CpuTime.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;

namespace {

constexpr int kLines = 16;
// A busy line's view changes with each percent and each second of time left: a few times a
// second. Ten is counted here, with the totals after each.
constexpr int kChangesPerLineSecond = 10;

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The clients' process: reads the port from `in`, then `clients` readers for `seconds`;
// writes how many events they got in all to `out`.
[[noreturn]] void RunClients(int in, int out, int clients, int seconds)
{
    int port = 0;
    if (read(in, &port, sizeof port) != sizeof port)
        _exit(1);
    std::atomic<long> events{0};
    std::vector<std::thread> readers;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; i < clients; ++i)
        readers.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(seconds + 30));
            client.Get("/api/events", [&](const char* data, std::size_t size) {
                for (std::size_t at = 0; at + 1 < size; ++at)
                    if (data[at] == '\n' && data[at + 1] == '\n')
                        ++events;
                return std::chrono::steady_clock::now() < end;
            });
        });
    for (std::thread& reader : readers)
        reader.join();
    const long total = events.load();
    (void)!write(out, &total, sizeof total);
    _exit(0);
}

struct Figures {
    double cpuShare = 0;  // of one core
    long residentBefore = 0, residentAfter = 0;
    long posted = 0, delivered = 0;
};

Figures Run(int seconds, int clients)
{
    int toClients[2], fromClients[2];
    if (pipe(toClients) != 0 || pipe(fromClients) != 0)
        throw std::runtime_error("pipe");
    // The clients' process is forked before this one starts any thread.
    const pid_t child = clients > 0 ? fork() : -1;
    if (child == 0)
        RunClients(toClients[0], fromClients[1], clients, seconds);

    LiveLog log("1", 4096, 10000);
    ServeSettings settings;
    settings.address = ParseServeAddress("127.0.0.1:0");
    LineServer server(log, settings);
    server.Start();
    const int port = server.Port();
    if (child > 0 && write(toClients[1], &port, sizeof port) != sizeof port)
        throw std::runtime_error("pipe");
    std::this_thread::sleep_for(1s);  // the clients connect

    Figures figures;
    figures.residentBefore = ResidentKiB();
    const bench::ProcessCpu before = bench::ThisProcessCpu();
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000 / (kLines * kChangesPerLineSecond));
    auto next = start;
    TotalsView totals;
    for (long n = 0; std::chrono::steady_clock::now() < start + std::chrono::seconds(seconds); ++n) {
        const int line = static_cast<int>(n % kLines);
        LineView view;
        view.slot = "slot " + std::to_string(line + 1);
        view.port = "/dev/ttyUSB" + std::to_string(line);
        view.word = "sending";
        view.text = "sending entry 1 of 1";
        view.colour = LineColour::UnderWay;
        view.underWay = true;
        view.percent = static_cast<unsigned>((n / kLines) % 101);
        view.timeLeft = std::chrono::seconds(100 - view.percent);
        view.unitId = "SN-" + std::to_string(n / (kLines * 101));
        log.UpdateSlot(static_cast<std::size_t>(line), SlotJson(static_cast<std::size_t>(line), view));
        if (view.percent == 100)
            ++totals.ok;
        totals.underWay = kLines;
        log.UpdateTotals(TotalsJson(totals));
        ++figures.posted;
        next += period;
        std::this_thread::sleep_until(next);
    }
    const bench::ProcessCpu used = bench::ThisProcessCpu() - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuShare = bench::Seconds(used.Total()) / wall;
    figures.residentAfter = ResidentKiB();
    if (child > 0) {
        long delivered = 0;
        if (read(fromClients[0], &delivered, sizeof delivered) == sizeof delivered)
            figures.delivered = delivered;
        waitpid(child, nullptr, 0);
    }
    server.Stop();
    for (int fd : {toClients[0], toClients[1], fromClients[0], fromClients[1]})
        close(fd);
    for (const std::string& note : server.TakeNotes())
        std::printf("  %s\n", note.c_str());
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 20;
    const int clients = argc > 2 ? std::stoi(argv[2]) : 50;
    std::printf("%d busy lines, %d view changes a second each, %d s per run\n", kLines, kChangesPerLineSecond, seconds);
    const Figures alone = Run(seconds, 0);
    const Figures served = Run(seconds, clients);
    const auto print = [](const char* name, const Figures& f) {
        std::printf("%-12s station CPU %5.2f %% of a core, resident %ld -> %ld KiB, %ld views posted, %ld events delivered\n",
                    name, 100 * f.cpuShare, f.residentBefore, f.residentAfter, f.posted, f.delivered);
    };
    print("no client", alone);
    print((std::to_string(clients) + " clients").c_str(), served);
    const double cost = 100 * (served.cpuShare - alone.cpuShare);
    std::printf("cost of %d clients: %.2f %% of a core (goal: under 5 %%)\n", clients, cost);
    return cost < 5.0 ? 0 : 1;
}
