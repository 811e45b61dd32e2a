#pragma once
// ser2net started for one test: one connection per device given, each on a free port of
// 127.0.0.1, either a Telnet accepter with the COM-PORT-OPTION or a raw TCP accepter. The
// server runs in the foreground as a child of the test; the destructor ends it, and it dies
// with the test process should that end first. Used from the test's main thread.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TempDir.h"

namespace nettest {

enum class Accepter { Rfc2217, Raw };

struct Ser2netLine {
    std::string device;                  // the pty's real name, as /dev/pts/N
    Accepter accepter = Accepter::Rfc2217;
    std::string settings = "115200n81";  // what ser2net sets the device to when it opens it
};

class Ser2net {
public:
    // Throws std::runtime_error when ser2net is missing or does not listen on every port.
    explicit Ser2net(std::vector<Ser2netLine> lines);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // The port name the engine is given for line `line`: rfc2217://127.0.0.1:N or socket://….
    std::string PortName(std::size_t line) const;
    uint16_t TcpPort(std::size_t line) const { return ports_.at(line); }
    // Kills the server at once (SIGKILL, as a crash or a power cut would) and reaps it.
    void Kill();
    // Starts it again on the same ports.
    void Restart();

private:
    void Start();
    void WriteConfig() const;
    bool WaitListening();
    void Stop(int signal);

    TempDir dir_;
    std::vector<Ser2netLine> lines_;
    std::vector<uint16_t> ports_;
    pid_t pid_ = -1;
};

// `count` distinct TCP ports of 127.0.0.1 that were free a moment ago.
std::vector<uint16_t> FreeTcpPorts(std::size_t count);

}  // namespace nettest
