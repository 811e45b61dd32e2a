/*
 * Builds the serial lines of a soak: each port is a socat process joining two ptys, and every
 * fourth one is reached through ser2net. Open creates the pairs and then the device server over
 * them; Pull and Plug break and remake one pair. Work on ser2net is handed by OnKeeper to a single
 * keeper thread, and the caller waits for it. Close takes things down in the reverse order and
 * must stop the keeper last among the ser2net steps.
 */
#include "soak/SoakLines.h"

#include <chrono>
#include <cstdio>
#include <signal.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace soak {

namespace {

std::string TwoDigits(int number)
{
    // Pads to two digits, so 3 gives "03"; larger numbers are not cut, and 100 gives "100".
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace

SoakLines::SoakLines(const std::string& folder, int count) : folder_(folder), keeper_([this] { Keep(); })
{
    try {
        Open(count);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the pairs already made and the
        // running keeper thread must be ended here.
        Close();
        throw;
    }
}

void SoakLines::Open(int count)
{
    std::vector<nettest::Ser2netLine> bridged;
    std::vector<int> bridgedPorts;
    for (int i = 0; i < count; ++i) {
        SoakPort port;
        port.label = "p" + TwoDigits(i);
        port.simEnd = folder_ + "/sim" + TwoDigits(i);
        // Every fourth port goes through the device server, so 16 ports give it 4.
        port.viaSer2net = i % 4 == 3;
        port.stationName = StationEnd(i);
        ports_.push_back(port);
        // Plug looks up both `ports_` and `pairs_` by index, so both entries must exist before it
        // is called.
        pairs_.emplace_back();
        Plug(i);
        if (port.viaSer2net) {
            bridged.push_back({StationEnd(i), nettest::Accepter::Rfc2217});
            bridgedPorts.push_back(i);
        }
    }
    if (!bridged.empty()) {
        OnKeeper([&] { ser2net_ = std::make_unique<nettest::Ser2net>(bridged); });
        // ser2net numbers its ports by position in `bridged`. With ports 3 and 7 bridged, its port
        // 1 belongs to soak port 7, whose pty name is replaced by the server's.
        for (std::size_t b = 0; b < bridgedPorts.size(); ++b)
            ports_[static_cast<std::size_t>(bridgedPorts[b])].stationName = ser2net_->PortName(b);
    }
}

SoakLines::~SoakLines()
{
    Close();
}

void SoakLines::Close()
{
    // Must come before `closing_` is set: once the keeper has returned, nobody would run the task
    // and OnKeeper would wait for good.
    OnKeeper([this] { ser2net_.reset(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    keeper_.join();
    for (std::size_t i = 0; i < pairs_.size(); ++i)
        Pull(static_cast<int>(i));
    pairs_.clear();
}

std::string SoakLines::StationEnd(int port) const
{
    return folder_ + "/pc" + TwoDigits(port);
}

void SoakLines::Pull(int port)
{
    auto& pair = pairs_.at(static_cast<std::size_t>(port));
    // An empty slot is allowed, so Pull can follow a failed Plug or be repeated by Close.
    if (pair)
        pair->End(SIGKILL, std::chrono::milliseconds(0));
    pair.reset();
    // socat killed outright leaves its links behind, pointing at nothing.
    unlink(StationEnd(port).c_str());
    unlink(ports_[static_cast<std::size_t>(port)].simEnd.c_str());
}

void SoakLines::Plug(int port)
{
    const SoakPort& named = ports_.at(static_cast<std::size_t>(port));
    auto& pair = pairs_.at(static_cast<std::size_t>(port));
    if (pair)
        return;
    pair = std::make_unique<SoakProcess>(
        std::vector<std::string>{"/usr/bin/socat", "pty,raw,echo=0,link=" + StationEnd(port),
                                 "pty,raw,echo=0,link=" + named.simEnd},
        "/dev/null");
    // Generous: the machine is shared.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Exists(StationEnd(port)) || !Exists(named.simEnd)) {
        // The wait doubles as the 20 ms polling pause. A result means socat has already exited, so
        // there is no point in waiting out the 30 seconds. On a throw the pair stays set until
        // Pull clears it.
        if (pair->WaitFor(std::chrono::milliseconds(20)) || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("socat did not make the pty pair for " + named.label);
    }
}

void SoakLines::KillSer2net()
{
    OnKeeper([this] {
        if (ser2net_)
            ser2net_->Kill();
    });
}

void SoakLines::RestartSer2net()
{
    OnKeeper([this] {
        if (ser2net_)
            ser2net_->Restart();
    });
}

void SoakLines::OnKeeper(std::function<void()> task)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(packaged));
    }
    wake_.notify_all();
    // Blocks until the task has run and rethrows what it threw. The waiting is also what lets
    // callers pass lambdas that capture locals by reference.
    done.get();
}

void SoakLines::Keep()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
        // Tests the queue, not `closing_`, so tasks queued before closing still run and their
        // callers are not left waiting.
        if (tasks_.empty())
            return;
        std::vector<std::packaged_task<void()>> tasks = std::move(tasks_);
        tasks_.clear();
        // Tasks run without the lock, so a slow restart does not stop other threads from queueing
        // work; what they add is taken in the next round.
        lock.unlock();
        for (auto& task : tasks)
            task();
        lock.lock();
    }
}

}  // namespace soak
