// TCP connections on POSIX sockets. Descriptors are non-blocking underneath so that every
// wait goes through poll() with a bound. Names are looked up, and addresses tried in turn, by
// the shared HostResolver.
#include "engine/TcpConnection.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/HostResolver.h"

namespace KelmorToolSet {
namespace TcpConnection {

namespace {

// A connection that goes silent without closing (a cable pulled between switch and server)
// is given up after about this long instead of the system's quarter of an hour.
constexpr int kKeepAliveIdleSeconds = 5;
constexpr int kKeepAliveIntervalSeconds = 2;
// With the idle time and interval above, keepalive alone gives up an idle dead link after about 5
// + 3 × 2 = 11 seconds.
constexpr int kKeepAliveProbes = 3;
// Keepalive probes an idle connection; this limit covers the other case, sent data that the peer
// does not acknowledge.
constexpr unsigned kUnacknowledgedMs = 15000;

int Descriptor(Handle handle)
{
    return static_cast<int>(handle);
}

// The cast drops fractions, so one is added: with 0.4 ms left the result is 1, not a 0 that would
// read as expired. From a full millisecond past the deadline the result is 0, never negative,
// which poll() would take as an endless wait.
int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events`; false at the deadline. Errors and hang-ups count as ready: the next
// call on the socket reports them.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    // The time left is worked out anew on each round, so interrupting signals cannot stretch the
    // wait beyond the deadline.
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

// Results are ignored: a system that refuses an option still leaves a usable connection.
// TCP_NODELAY sends small writes at once instead of holding them back to be merged.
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

// One address; the descriptor, or kNoHandle with the error number.
Handle ConnectTo(const HostAddress& address, Clock::time_point deadline, int& error)
{
    // Non-blocking from the start, so connect() returns at once with EINPROGRESS and the deadline
    // governs the wait, not the system's own connect timeout.
    const int fd = socket(address.family, address.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) {
        error = errno;
        return kNoHandle;
    }
    const auto* socketAddress = reinterpret_cast<const sockaddr*>(address.bytes.data());
    if (connect(fd, socketAddress, static_cast<socklen_t>(address.bytes.size())) != 0 && errno != EINPROGRESS) {
        error = errno;
        ::close(fd);
        return kNoHandle;
    }
    socklen_t size = sizeof error;
    // A socket turns writable when the attempt ends, whether it worked or not; SO_ERROR tells
    // which. The option's value lands in error itself, so 0 after this chain means connected.
    error = 0;
    if (!WaitFor(fd, POLLOUT, deadline))
        error = ETIMEDOUT;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return kNoHandle;
    }
    TuneSocket(fd);
    return fd;
}

}  // namespace

// Lookup and connection attempts share one deadline, so a slow lookup leaves less time for
// connecting. An unfinished lookup counts as TimedOut, a finished one without addresses as
// Unresolved.
Handle Connect(const std::string& host, const std::string& service, Clock::time_point deadline,
               ConnectFailure& failure, int& error)
{
    const HostAddresses found = ResolveHost(host, service, deadline);
    if (!found.finished) {
        failure = ConnectFailure::TimedOut;
        error = ETIMEDOUT;
        return kNoHandle;
    }
    if (found.addresses.empty()) {
        failure = ConnectFailure::Unresolved;
        error = found.error;
        return kNoHandle;
    }
    // Set beforehand so that a failure for which no attempt stored a reason is reported as
    // TimedOut.
    error = ETIMEDOUT;
    const Handle handle = ConnectToFirst(
        found.addresses, deadline, [deadline](const HostAddress& address, int& why) { return ConnectTo(address, deadline, why); },
        kNoHandle, error);
    // An earlier address may have left its error number behind even though a later one connected,
    // so success clears it below.
    failure = handle == kNoHandle ? FailureOf(error) : ConnectFailure::None;
    if (handle != kNoHandle)
        error = 0;
    return handle;
}

// Returns the first bytes that arrive, without waiting to fill the buffer. It reads before it
// looks at the clock, so queued data is delivered even when the deadline has passed. Closed with
// error 0 is an orderly end by the peer; otherwise error holds the reason. Capacity must be above
// 0, because a zero-length read also returns 0 and would look like a close.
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

// Done means the system took all the bytes, not that the peer has received them. One deadline
// covers the whole buffer. After TimedOut or Closed an unknown part may already be on its way, so
// repeating the call with the same buffer could send bytes twice.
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

// Never waits. Done does not mean everything went: if the system takes 60 of 100 bytes and then
// has no room, the result is Done with sent at 60, and the caller must keep the other 40. On
// Closed, sent still counts what was taken before the error.
Transfer SendNow(Handle handle, const void* bytes, std::size_t count, std::size_t& sent, int& error)
{
    const int fd = Descriptor(handle);
    const auto* next = static_cast<const char*>(bytes);
    sent = 0;
    while (sent < count) {
        const ssize_t went = send(fd, next + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (went > 0) {
            sent += static_cast<std::size_t>(went);
            continue;
        }
        if (went < 0 && errno == EINTR)
            continue;
        if (went < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return Transfer::Closed;
        }
        break;
    }
    return Transfer::Done;
}

// Call once per handle: the system may give the same number to the next descriptor opened.
void Close(Handle handle)
{
    ::close(Descriptor(handle));
}

}  // namespace TcpConnection
}  // namespace KelmorToolSet
