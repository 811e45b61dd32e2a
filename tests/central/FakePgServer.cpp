/*
 * Plays just enough of the PostgreSQL startup exchange to learn what a client sends when
 * encryption is refused. The constructor listens and starts a thread; that thread accepts one
 * client at a time, talks to it and closes it, while the test reads the port, the count and the
 * passwords from its own thread. The passwords are guarded by a mutex, and the stop flag and the
 * count are atomic.
 */
#include "FakePgServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr uint32_t kSslRequest = 80877103;
constexpr uint32_t kGssEncRequest = 80877104;
// Longest single wait in poll; between waits the loops look at their deadline or at the stop flag.
constexpr int kSliceMs = 100;
constexpr auto kTalkLimit = std::chrono::seconds(20);

using Clock = std::chrono::steady_clock;

// Reads exactly `size` bytes within the deadline; false when the client went or was too slow.
bool ReadAll(int fd, void* into, std::size_t size, Clock::time_point deadline)
{
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        if (Clock::now() >= deadline)
            return false;
        pollfd watch = {fd, POLLIN, 0};
        if (poll(&watch, 1, kSliceMs) <= 0)
            continue;
        // TCP may deliver fewer bytes than asked for, so the loop moves on by what came and asks
        // for the rest.
        const ssize_t got = recv(fd, at, size, 0);
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The result is ignored, since a client that has gone shows up at the next ReadAll. MSG_NOSIGNAL
// keeps such a client from ending the test process with SIGPIPE.
void WriteAll(int fd, const std::string& bytes)
{
    // A few bytes into an empty socket buffer: never blocks.
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Network order, highest byte first: 0, 0, 1, 4 gives 260.
uint32_t BigEndian(const unsigned char* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

}  // namespace

FakePgServer::FakePgServer()
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left 0, so bind picks a free one and getsockname reads back which.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener_ >= 0)
            close(listener_);
        throw std::runtime_error("the fake server cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once the listener and port are set.
    thread_ = std::thread([this] { Serve(); });
}

FakePgServer::~FakePgServer()
{
    // The order matters: the flag ends the loop, join waits for it, and only then is the listener
    // closed under no one's feet. Talk doesn't look at the flag, so a silent client can hold this
    // up until kTalkLimit.
    stop_ = true;
    thread_.join();
    close(listener_);
}

std::vector<std::string> FakePgServer::Passwords() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return passwords_;
}

void FakePgServer::Serve()
{
    while (!stop_) {
        pollfd watch = {listener_, POLLIN, 0};
        if (poll(&watch, 1, kSliceMs) <= 0)
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++connections_;
        Talk(client);
        close(client);
    }
}

void FakePgServer::Talk(int client)
{
    // One deadline for the whole talk, so a client can't gain time by sending slowly.
    const Clock::time_point deadline = Clock::now() + kTalkLimit;
    // Startup packets: a length, a code, the rest. Requests for encryption are refused until
    // the real startup message comes.
    for (;;) {
        unsigned char head[8];
        if (!ReadAll(client, head, sizeof head, deadline))
            return;
        const uint32_t length = BigEndian(head), code = BigEndian(head + 4);
        if (code == kSslRequest || code == kGssEncRequest) {
            WriteAll(client, "N");
            continue;
        }
        // The length counts its own four bytes and the code, so 8 means nothing follows. Anything
        // smaller would wrap around in the unsigned length - 8 below.
        if (length < 8 || length > 10000)
            return;
        std::string rest(length - 8, '\0');
        if (!ReadAll(client, rest.data(), rest.size(), deadline))
            return;
        break;
    }
    // AuthenticationCleartextPassword: 'R', length 8, request 3.
    WriteAll(client, std::string("R\0\0\0\x08\0\0\0\x03", 9));
    unsigned char head[5];
    if (!ReadAll(client, head, sizeof head, deadline) || head[0] != 'p')
        return;
    // This length counts itself but not the type byte 'p'. A client sending "abc" with its closing
    // zero gives length 8, and the four bytes kept include that zero.
    const uint32_t length = BigEndian(head + 1);
    if (length < 4 || length > 10000)
        return;
    std::string password(length - 4, '\0');
    if (!ReadAll(client, password.data(), password.size(), deadline))
        return;
    std::lock_guard<std::mutex> hold(lock_);
    passwords_.push_back(password);
}

}  // namespace testsupport
