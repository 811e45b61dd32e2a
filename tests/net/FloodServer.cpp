#include "FloodServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

namespace {

constexpr int kPollMs = 50;
constexpr char kIac = '\xff';
constexpr char kSb = '\xfa';
constexpr char kSe = '\xf0';
constexpr char kWill = '\xfb';
constexpr char kDo = '\xfd';
constexpr char kDont = '\xfe';
constexpr char kBinary = 0;
constexpr char kComPort = 44;

std::string ComPortAnswer(char code, const std::string& value)
{
    return std::string{kIac, kSb, kComPort, code} + value + std::string{kIac, kSe};
}

// What a server that does as it is asked says to a client asking for 115200 8-N-1: the
// options, then each setting's answer (request code + 100) and the purge's.
std::string SetUpAnswers()
{
    return std::string{kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kComPort} +
           ComPortAnswer(101, std::string("\x00\x01\xc2\x00", 4)) + ComPortAnswer(102, "\x08") +
           ComPortAnswer(103, "\x01") + ComPortAnswer(104, "\x01") + ComPortAnswer(112, "\x03");
}

std::string FloodChunk(FloodServer::Flood flood)
{
    std::string chunk;
    if (flood == FloodServer::Flood::Commands) {
        while (chunk.size() < 60000)
            chunk += std::string{kIac, kDont, kBinary, kIac, kDo, kBinary};
        return chunk;
    }
    std::mt19937 random(7);
    chunk.resize(65536);
    for (char& byte : chunk)
        byte = static_cast<char>(random() % 255);  // never 0xFF: all of it is data
    return chunk;
}

bool WaitFor(int fd, short events, const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        pollfd watch{fd, events, 0};
        if (poll(&watch, 1, kPollMs) > 0)
            return (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 || (watch.revents & events) != 0;
    }
    return false;
}

}  // namespace

FloodServer::FloodServer(Flood flood, bool telnet) : flood_(flood), telnet_(telnet)
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the flooding server cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

FloodServer::~FloodServer()
{
    stop_ = true;
    thread_.join();
    close(listener_);
}

void FloodServer::Serve()
{
    if (!WaitFor(listener_, POLLIN, stop_))
        return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    if (!telnet_) {
        Pour(client);
        close(client);
        return;
    }
    // The client's opening comes first, then its settings; what it says is not checked, only
    // answered. The flood waits until the client has had time to take the answers and call
    // the port open.
    char said[512];
    if (WaitFor(client, POLLIN, stop_) && recv(client, said, sizeof said, 0) > 0) {
        const std::string answers = SetUpAnswers();
        send(client, answers.data(), answers.size(), MSG_NOSIGNAL);
        if (WaitFor(client, POLLIN, stop_) && recv(client, said, sizeof said, 0) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Pour(client);
        }
    }
    close(client);
}

void FloodServer::Pour(int client)
{
    const std::string chunk = FloodChunk(flood_);
    std::size_t at = 0;
    while (WaitFor(client, POLLOUT, stop_)) {
        const ssize_t sent = send(client, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (sent > 0) {
            sent_ += static_cast<std::uint64_t>(sent);
            // Commands stay whole across the wrap: the chunk is a whole number of them.
            at = (at + static_cast<std::size_t>(sent)) % chunk.size();
        }
    }
}

}  // namespace nettest
