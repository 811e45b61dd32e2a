// TCP connections on POSIX sockets. Descriptors are non-blocking underneath so that every
// wait goes through poll() with a bound.
#include "engine/TcpConnection.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace KelmorToolSet {
namespace TcpConnection {

namespace {

// A connection that goes silent without closing (a cable pulled between switch and server)
// is given up after about this long instead of the system's quarter of an hour.
constexpr int kKeepAliveIdleSeconds = 5;
constexpr int kKeepAliveIntervalSeconds = 2;
constexpr int kKeepAliveProbes = 3;
constexpr unsigned kUnacknowledgedMs = 15000;

int Descriptor(Handle handle)
{
    return static_cast<int>(handle);
}

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events`; false at the deadline. Errors and hang-ups count as ready: the next
// call on the socket reports them.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const int left = MillisecondsUntil(deadline);
        if (left == 0)
            return false;
        pollfd watch{fd, events, 0};
        const int ready = poll(&watch, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready != 0;
    }
}

// getaddrinfo() has no bound of its own; it runs on a thread of its own that the caller
// stops waiting for at the deadline. The thread owns its share of the state.
struct Resolution {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    int systemError = 0;  // errno of the resolving thread, for EAI_SYSTEM
    addrinfo* addresses = nullptr;
    ~Resolution()
    {
        if (addresses != nullptr)
            freeaddrinfo(addresses);
    }
};

std::shared_ptr<Resolution> StartResolving(const std::string& host, const std::string& service)
{
    auto resolution = std::make_shared<Resolution>();
    std::thread([resolution, host, service] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        const int systemError = errno;
        std::lock_guard<std::mutex> guard(resolution->mutex);
        resolution->status = status;
        resolution->systemError = systemError;
        resolution->addresses = found;
        resolution->finished = true;
        resolution->done.notify_all();
    }).detach();
    return resolution;
}

void TuneSocket(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
#endif
#ifdef TCP_USER_TIMEOUT
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedMs, sizeof kUnacknowledgedMs);
#endif
}

ConnectFailure FailureOf(int error)
{
    switch (error) {
    case ECONNREFUSED: return ConnectFailure::Refused;
    case ETIMEDOUT: return ConnectFailure::TimedOut;
    case EHOSTUNREACH:
    case ENETUNREACH: return ConnectFailure::Unreachable;
    default: return ConnectFailure::Other;
    }
}

// One address; the descriptor, or -1 with the error number.
int ConnectTo(const addrinfo& address, Clock::time_point deadline, int& error)
{
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        error = errno;
        ::close(fd);
        return -1;
    }
    socklen_t size = sizeof error;
    if (!WaitFor(fd, POLLOUT, deadline))
        error = ETIMEDOUT;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return -1;
    }
    TuneSocket(fd);
    return fd;
}

}  // namespace

Handle Connect(const std::string& host, const std::string& service, Clock::time_point deadline,
               ConnectFailure& failure, int& error)
{
    const std::shared_ptr<Resolution> resolution = StartResolving(host, service);
    std::unique_lock<std::mutex> lock(resolution->mutex);
    if (!resolution->done.wait_until(lock, deadline, [&] { return resolution->finished; })) {
        failure = ConnectFailure::TimedOut;
        error = ETIMEDOUT;
        return kNoHandle;
    }
    if (resolution->status != 0 || resolution->addresses == nullptr) {
        failure = ConnectFailure::Unresolved;
        error = resolution->status == EAI_SYSTEM && resolution->systemError != 0 ? resolution->systemError : ENXIO;
        return kNoHandle;
    }
    error = ETIMEDOUT;
    for (const addrinfo* address = resolution->addresses; address != nullptr; address = address->ai_next) {
        const int fd = ConnectTo(*address, deadline, error);
        if (fd >= 0) {
            failure = ConnectFailure::None;
            error = 0;
            return fd;
        }
        if (error == ETIMEDOUT)
            break;
    }
    failure = FailureOf(error);
    return kNoHandle;
}

Transfer Receive(Handle handle, void* buffer, std::size_t capacity, Clock::time_point deadline,
                 std::size_t& received, int& error)
{
    const int fd = Descriptor(handle);
    received = 0;
    for (;;) {
        const ssize_t got = recv(fd, buffer, capacity, MSG_DONTWAIT);
        if (got > 0) {
            received = static_cast<std::size_t>(got);
            return Transfer::Done;
        }
        if (got == 0) {
            error = 0;
            return Transfer::Closed;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return Transfer::Closed;
        }
        if (!WaitFor(fd, POLLIN, deadline))
            return Transfer::TimedOut;
    }
}

Transfer Send(Handle handle, const void* bytes, std::size_t count, Clock::time_point deadline, int& error)
{
    const int fd = Descriptor(handle);
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        // MSG_NOSIGNAL: a peer that went away is an error to report, not a SIGPIPE.
        const ssize_t sent = send(fd, next, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            next += sent;
            count -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return Transfer::Closed;
        }
        if (!WaitFor(fd, POLLOUT, deadline))
            return Transfer::TimedOut;
    }
    return Transfer::Done;
}

void Close(Handle handle)
{
    ::close(Descriptor(handle));
}

}  // namespace TcpConnection
}  // namespace KelmorToolSet
