/*
 * The constructor binds and listens before it starts the thread, so a client can connect as soon
 * as the object exists. Serve takes one client, sends it the text, then drains its bytes or
 * closes. Both waits watch stop_, which the destructor sets before it joins.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

namespace {

constexpr int kPollMs = 50;

// Waits for `fd` to become readable, checking `stop` every few milliseconds.
bool WaitReadable(int fd, const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, kPollMs) > 0)
            return true;
    }
    return false;
}

}  // namespace

ScriptedServer::ScriptedServer(std::string says, Then then) : says_(std::move(says)), then_(then)
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the scripted server cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer()
{
    stop_ = true;
    thread_.join();
    close(listener_);
}

void ScriptedServer::Serve()
{
    if (!WaitReadable(listener_, stop_))
        return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    // With MSG_NOSIGNAL a client already gone costs an error here, not a SIGPIPE that would end
    // the test process.
    if (!says_.empty())
        send(client, says_.data(), says_.size(), MSG_NOSIGNAL);
    char sink[512];
    while (then_ == Then::Listen && WaitReadable(client, stop_) && recv(client, sink, sizeof sink, 0) > 0) {
    }
    close(client);
}

}  // namespace nettest
