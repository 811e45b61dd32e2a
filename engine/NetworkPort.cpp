#include "NetworkPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace KelmorToolSet {

namespace {

using Clock = TcpConnection::Clock;
using TcpConnection::Transfer;

constexpr auto kOpenBound = std::chrono::seconds(5);
// A raw server that turns a connection away (another client has the port, its device cannot
// be opened) closes it at once; it gets this long to do so before the port counts as ours.
constexpr auto kBusyWindow = std::chrono::milliseconds(300);
// The most of a server's words an open failure shows.
constexpr std::size_t kWordsShown = 80;
// Answers a server may leave untaken before more are dropped: a few dozen bytes is all a
// set-up needs, so a server that asks for more while it reads nothing is flooding the port.
constexpr std::size_t kRepliesHeld = 1024;
// Once the allowance is spent, a receive waits until this much has come back, so that a
// flood is taken in a few dozen pieces a second rather than byte by byte.
constexpr std::size_t kSmallestReceive = 1024;

// What a device server said before it closed the connection during set-up (ser2net: "Port
// already in use", "Device open failure: Value or file not found"): its printable characters
// as one short line, anything else as a space.
std::string ServerWords(const std::string& bytes)
{
    std::string words;
    bool gap = false;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F) {
            gap = !words.empty();
            continue;
        }
        if (gap)
            words += ' ';
        words += static_cast<char>(c);
        gap = false;
        if (words.size() > kWordsShown)
            return words.substr(0, kWordsShown - 3) + "...";
    }
    return words;
}

}  // namespace

NetworkPort::NetworkPort(int32_t baudRate, std::string portName)
    : baudRate_(baudRate), portName_(std::move(portName)), negotiation_(baudRate), allowance_(baudRate, Clock::now())
{
}

NetworkPort::~NetworkPort()
{
    Close();
}

bool NetworkPort::Open()
{
    Close();
    pending_.clear();
    pendingStart_ = 0;
    replies_.clear();
    allowance_ = NetworkPortAllowance(baudRate_, Clock::now());
    lost_ = false;
    lostError_ = 0;
    lastStatus_ = {};
    NetworkPortName address;
    if (!ParseNetworkPortName(portName_, address))
        return Fail(EINVAL, "a network port is named rfc2217://HOST:PORT or socket://HOST:PORT");
    telnet_ = address.scheme == NetworkScheme::Rfc2217;
    const auto deadline = Clock::now() + kOpenBound;
    if (!Connect(address, deadline))
        return false;
    const bool ready = telnet_ ? Negotiate(address, deadline) : CheckServed(Clock::now() + kBusyWindow);
    if (!ready) {
        Close();
        lost_ = false;  // the open failed; OpenStatus() says why
        return false;
    }
    openStatus_ = {};
    return true;
}

bool NetworkPort::Fail(int error, std::string detail)
{
    openStatus_ = PortStatus{PortCondition::Failed, error, std::move(detail)};
    return false;
}

bool NetworkPort::Connect(const NetworkPortName& address, Clock::time_point deadline)
{
    auto failure = TcpConnection::ConnectFailure::None;
    int error = 0;
    handle_ = TcpConnection::Connect(address.host, address.service, deadline, failure, error);
    switch (failure) {
    case TcpConnection::ConnectFailure::None: return true;
    case TcpConnection::ConnectFailure::Unresolved: return Fail(error, "cannot resolve " + address.host);
    case TcpConnection::ConnectFailure::Refused: return Fail(ECONNREFUSED, "no server at " + HostAndPort(address));
    case TcpConnection::ConnectFailure::Unreachable: return Fail(error, "cannot reach " + address.host);
    case TcpConnection::ConnectFailure::TimedOut:
        return Fail(ETIMEDOUT, "no answer from " + HostAndPort(address) + " within 5 s");
    case TcpConnection::ConnectFailure::Other: break;
    }
    return Fail(error, "cannot connect to " + HostAndPort(address));
}

// A server that closes while we are still setting up turns us away: another client has the
// port, or the server cannot open its device. Servers usually say which before they close.
bool NetworkPort::Negotiate(const NetworkPortName& address, Clock::time_point deadline)
{
    codec_.Reset();
    negotiation_ = ComPortNegotiation(baudRate_);
    Transfer step = SendRaw(negotiation_.Opening(), deadline);
    while (step != Transfer::Closed && negotiation_.State() == ComPortNegotiation::Outcome::Pending) {
        // A server that keeps sending without ever answering runs out of time as well.
        step = Clock::now() < deadline ? ReceiveSome(deadline) : Transfer::TimedOut;
        if (step == Transfer::TimedOut)
            return Fail(ETIMEDOUT, "no answer from " + HostAndPort(address) + " within 5 s");
    }
    if (step == Transfer::Closed || lost_)
        return FailClosed();
    if (negotiation_.State() == ComPortNegotiation::Outcome::Refused)
        return Fail(ENOTSUP, "the server refused " + negotiation_.RefusedWhat());
    return true;
}

// What came meanwhile was sent before we connected, and goes, as a local port's open
// discards what waited in the device.
bool NetworkPort::CheckServed(Clock::time_point until)
{
    for (;;) {
        const Transfer step = ReceiveSome(until);
        if (step == Transfer::Closed)
            return FailClosed();
        if (step == Transfer::TimedOut || Clock::now() >= until) {
            pending_.clear();
            return true;
        }
    }
}

bool NetworkPort::FailClosed()
{
    const std::string words = ServerWords(pending_.substr(pendingStart_));
    return Fail(ECONNRESET, "the device server closed the connection" + (words.empty() ? "" : ": " + words));
}

int NetworkPort::Write(const void* bytes, std::size_t count)
{
    if (!IsOpen()) {
        lastStatus_ = PortStatus{PortCondition::Failed, EBADF, {}};
        return 0;
    }
    if (lost_ || count == 0)
        return 0;
    const auto deadline = Clock::now() + kWriteConstant + kWritePerByte * count;
    // Answers the server has not taken yet go first, whole: a Telnet command cut by data
    // would make the server read the data as commands.
    outgoing_.assign(replies_);
    replies_.clear();
    if (telnet_)
        TelnetCodec::EncodeData(bytes, count, outgoing_);
    else
        outgoing_.append(static_cast<const char*>(bytes), count);
    const Transfer sent = SendRaw(outgoing_, deadline);
    lastStatus_ = sent == Transfer::TimedOut ? PortStatus{PortCondition::TimedOut, ETIMEDOUT, {}} : PortStatus{};
    return 0;
}

std::size_t NetworkPort::Read(void* buffer, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    for (int attempt = 0; attempt < kReadAttempts && total < count; ++attempt)
        total += ReadOnce(bytes + total, count - total);
    silence_.Note(total == count);
    lastStatus_ = total == count ? PortStatus{} : PortStatus{PortCondition::TimedOut, 0, {}};
    return total;
}

// Returns when `count` bytes came or about 100 ms after it began, however fast the server
// sends; a closed or dropped connection still takes the whole period, so a caller's loop
// never spins.
std::size_t NetworkPort::ReadOnce(unsigned char* bytes, std::size_t count)
{
    const auto deadline = Clock::now() + kReadAttemptPeriod;
    std::size_t total = TakePending(bytes, count);
    SendReplies();
    while (total < count && IsOpen() && !lost_ && Clock::now() < deadline) {
        if (ReceiveSome(deadline) != Transfer::Done)
            break;
        total += TakePending(bytes + total, count - total);
    }
    if (total == 0)
        std::this_thread::sleep_until(deadline);
    return total;
}

std::size_t NetworkPort::TakePending(unsigned char* bytes, std::size_t count)
{
    const std::size_t taken = std::min(count, pending_.size() - pendingStart_);
    std::memcpy(bytes, pending_.data() + pendingStart_, taken);
    pendingStart_ += taken;
    if (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    }
    return taken;
}

// One receive of no more than the allowance lets in, after waiting (asleep) for it to grow
// when a flood has spent it: data goes to pending_, Telnet commands are answered.
Transfer NetworkPort::ReceiveSome(Clock::time_point deadline)
{
    if (allowance_.Available(Clock::now()) < kSmallestReceive)
        std::this_thread::sleep_until(std::min(deadline, allowance_.WhenAvailable(kSmallestReceive, Clock::now())));
    const std::size_t allowed = std::min(allowance_.Available(Clock::now()), chunk_.size());
    if (allowed == 0)
        return Transfer::TimedOut;
    std::size_t received = 0;
    int error = 0;
    const Transfer step = TcpConnection::Receive(handle_, chunk_.data(), allowed, deadline, received, error);
    if (step == Transfer::Done) {
        allowance_.Take(received);
        Absorb(chunk_.data(), received);
    } else if (step == Transfer::Closed) {
        MarkLost(error);
    }
    return step;
}

void NetworkPort::Absorb(const unsigned char* bytes, std::size_t count)
{
    if (!telnet_) {
        pending_.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    commands_.clear();
    codec_.Decode(bytes, count, pending_, commands_);
    for (const TelnetCommand& command : commands_) {
        const bool purgedBefore = negotiation_.Purged();
        Reply(negotiation_.OnCommand(command));
        // Before the purge nothing has been read yet: all data up to its answer is stale.
        if (!purgedBefore && negotiation_.Purged())
            pending_.erase(0, command.at);
    }
    SendReplies();
}

// An answer waits for the connection to take it, up to a bound a set-up never reaches;
// `always` for what must go whatever the server does (a new rate).
void NetworkPort::Reply(const std::string& bytes, bool always)
{
    if (always || replies_.size() + bytes.size() <= kRepliesHeld)
        replies_ += bytes;
}

// What the connection takes of the answers now, without waiting: a server that floods the
// port and reads nothing must not hold a read, or Ctrl-C, for a write's time.
void NetworkPort::SendReplies()
{
    if (replies_.empty() || !IsOpen() || lost_)
        return;
    std::size_t sent = 0;
    int error = 0;
    if (TcpConnection::SendNow(handle_, replies_.data(), replies_.size(), sent, error) == Transfer::Closed)
        MarkLost(error);
    replies_.erase(0, sent);
}

Transfer NetworkPort::SendRaw(const std::string& bytes, Clock::time_point deadline)
{
    int error = 0;
    const Transfer sent = TcpConnection::Send(handle_, bytes.data(), bytes.size(), deadline, error);
    if (sent == Transfer::Closed)
        MarkLost(error);
    return sent;
}

void NetworkPort::MarkLost(int error)
{
    lost_ = true;
    lostError_ = error;
}

PortStatus NetworkPort::LastStatus() const
{
    if (!lost_)
        return lastStatus_;
    // A dropped connection is no unplugged adapter: say which connection it was.
    NetworkPortName address;
    std::string detail = "the connection to " + portName_ + " closed";
    if (ParseNetworkPortName(portName_, address))
        detail = "the connection to " + HostAndPort(address) + " closed";
    return PortStatus{PortCondition::Lost, lostError_, std::move(detail)};
}

bool NetworkPort::IsSilent() const
{
    return silence_.IsSilent();
}

void NetworkPort::ResetSilence()
{
    silence_.Reset();
}

void NetworkPort::Close()
{
    if (!IsOpen())
        return;
    TcpConnection::Close(handle_);
    handle_ = TcpConnection::kNoHandle;
}

bool NetworkPort::SetBaudRate(int32_t rate)
{
    if (rate == baudRate_)
        return true;
    if (!telnet_ && IsOpen()) {
        lastStatus_ = PortStatus{PortCondition::Failed, ENOTSUP, {}};
        return false;
    }
    baudRate_ = rate;
    allowance_.SetRate(rate);
    if (IsOpen() && !lost_) {
        Reply(ComPortNegotiation::RateRequest(rate), true);
        SendReplies();
    }
    return true;
}

}  // namespace KelmorToolSet
