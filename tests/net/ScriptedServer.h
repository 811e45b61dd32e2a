#pragma once
// A TCP server on 127.0.0.1 that says a fixed text to the first client and then only listens
// until the client goes, or closes at once: a device server that refuses our settings, one
// that never answers, one that turns a client away with words of its own. For the answers
// ser2net cannot be made to give. Runs on a thread of its own; the destructor ends it.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace nettest {

class ScriptedServer {
public:
    // Throws std::runtime_error when it cannot listen.
    enum class Then { Listen, Close };

    explicit ScriptedServer(std::string says, Then then = Then::Listen);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return port_; }

private:
    void Serve();

    std::string says_;
    Then then_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace nettest
