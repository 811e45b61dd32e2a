#pragma once
// The station's serial lines: one socat pty pair per port under stable link names in the
// soak's folder (`pcNN` for the station, `simNN` for the receiver), as a USB adapter under its
// by-path name; a quarter of them reached through one ser2net on loopback (rfc2217://).
// Pulling an adapter kills its pair (both ends hang up) and makes it again under the same
// names. Made and changed from one thread at a time; Ports() is fixed once made.
// ser2net dies with the thread that started it (it asks for a death signal), so it is
// restarted on a thread of this object's own that lives as long as the lines do.
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "net/Ser2net.h"
#include "soak/SoakProcess.h"

namespace soak {

struct SoakPort {
    std::string label;        // "p03"
    std::string stationName;  // what the station is given: the pc link, or rfc2217://127.0.0.1:N
    std::string simEnd;       // the link the receiver opens
    bool viaSer2net = false;
};

class SoakLines {
public:
    // Throws std::runtime_error when a pair or ser2net cannot be started.
    SoakLines(const std::string& folder, int count);
    ~SoakLines();

    const std::vector<SoakPort>& Ports() const { return ports_; }
    bool HasSer2net() const { return static_cast<bool>(ser2net_); }
    // Kills pair `port` at once; Plug makes it again under the same names.
    void Pull(int port);
    void Plug(int port);
    void KillSer2net();
    void RestartSer2net();

private:
    void Open(int count);
    void Close();
    std::string StationEnd(int port) const;
    // Runs `task` on the keeper thread and waits for it; rethrows what it threw.
    void OnKeeper(std::function<void()> task);
    void Keep();

    std::string folder_;
    std::vector<SoakPort> ports_;
    std::vector<std::unique_ptr<SoakProcess>> pairs_;
    std::unique_ptr<nettest::Ser2net> ser2net_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::packaged_task<void()>> tasks_;
    bool closing_ = false;
    std::thread keeper_;
};

}  // namespace soak
