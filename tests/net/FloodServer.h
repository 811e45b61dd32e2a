#pragma once
// A device server gone hostile, on 127.0.0.1: to its first client it sets the port up as a
// Telnet server with the COM-PORT-OPTION should (binary both ways, every setting applied as
// asked for 115200 8-N-1, buffers purged), then floods it for as long as it takes bytes:
// garbage data, or Telnet option requests that each ask for an answer. It reads nothing the
// client sends after that, so answers and writes pile up on the client's side. A raw server
// (socket://) floods data from the first moment. Runs on a thread of its own; the destructor
// ends it.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace nettest {

class FloodServer {
public:
    enum class Flood {
        Data,      // random bytes other than 0xFF, as a receiver gone mad would send
        Commands,  // IAC DONT BINARY, IAC DO BINARY, again and again: each pair wants two answers
    };

    // Throws std::runtime_error when it cannot listen.
    explicit FloodServer(Flood flood, bool telnet = true);
    ~FloodServer();
    FloodServer(const FloodServer&) = delete;
    FloodServer& operator=(const FloodServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string PortName() const
    {
        return (telnet_ ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port_);
    }
    // Flood bytes handed to the connection so far (some may still wait in the kernel).
    std::uint64_t Sent() const { return sent_.load(); }

private:
    void Serve();
    void Pour(int client);

    Flood flood_;
    bool telnet_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

}  // namespace nettest
