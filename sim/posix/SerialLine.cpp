#include "sim/SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

using namespace std::chrono_literals;
using Clock = SerialLine::Clock;

// Waits are cut into slices this long so that a stop request is seen soon.
constexpr auto kSlice = 100ms;
// A sleep wakes a tenth of a millisecond late or more; on a paced line that would add up
// over every request and answer, so the last stretch before a wire deadline is spent awake.
constexpr auto kWakeEarly = 200us;
// A write that makes no progress for this long is given up.
constexpr auto kWriteStall = 5s;
// Input held unread beyond this is left in the OS until some is taken.
constexpr std::size_t kMaxHeld = 1 << 20;
constexpr std::size_t kReadChunk = 4096;

timespec ToTimespec(Clock::duration span)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(span, Clock::duration::zero()));
    return timespec{static_cast<time_t>(ns.count() / 1000000000), static_cast<long>(ns.count() % 1000000000)};
}

}  // namespace

SerialLine::SerialLine(int fd, unsigned paceBaud, const std::atomic<bool>& stop)
    : fd_(fd), savedFlags_(fcntl(fd, F_GETFL)), paceBaud_(paceBaud), stop_(stop)
{
    if (savedFlags_ >= 0)
        fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);
}

SerialLine::~SerialLine()
{
    if (savedFlags_ >= 0)
        fcntl(fd_, F_SETFL, savedFlags_);
}

Clock::duration SerialLine::WireTime(std::size_t bytes) const
{
    if (paceBaud_ == 0)
        return Clock::duration::zero();
    // Ten bit times per byte: start bit, eight data bits, stop bit.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes * 10.0 / paceBaud_));
}

void SerialLine::Compact()
{
    if (taken_ == 0 || taken_ * 2 < received_.size())
        return;
    received_.erase(0, taken_);
    arrived_ -= taken_;
    for (Arrival& arrival : onTheWire_)
        arrival.end -= taken_;
    taken_ = 0;
}

void SerialLine::Gather()
{
    Compact();
    while (!closed_ && received_.size() < kMaxHeld) {
        char chunk[kReadChunk];
        const ssize_t got = read(fd_, chunk, sizeof chunk);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // 0 is end of file: a pty whose far end hung up, a device that went away.
        if (got <= 0) {
            closed_ = true;
            return;
        }
        const auto count = static_cast<std::size_t>(got);
        bytesRead_ += count;
        received_.append(chunk, count);
        // The chunk starts crossing the wire when it shows up, or when the one before is through.
        receiveFreeAt_ = std::max(receiveFreeAt_, Clock::now()) + WireTime(count);
        onTheWire_.push_back({received_.size(), receiveFreeAt_});
    }
}

std::size_t SerialLine::InReach()
{
    const auto now = Clock::now();
    while (!onTheWire_.empty() && onTheWire_.front().doneAt <= now) {
        arrived_ = onTheWire_.front().end;
        onTheWire_.pop_front();
    }
    return arrived_ - taken_;
}

IoStatus SerialLine::WaitFor(Clock::time_point until, bool forData)
{
    for (;;) {
        if (stop_.load())
            return IoStatus::Stopped;
        Gather();
        if (forData && InReach() > 0)
            return IoStatus::Ok;
        if (forData && closed_ && onTheWire_.empty())
            return IoStatus::Closed;
        const auto now = Clock::now();
        if (now >= until)
            return forData ? IoStatus::TimedOut : IoStatus::Ok;
        auto wake = until;
        if (forData && !onTheWire_.empty())
            wake = std::min(wake, onTheWire_.front().doneAt);
        if (wake - now <= kWakeEarly) {
            std::this_thread::yield();
            continue;
        }
        // A hung-up descriptor polls readable for ever: then only sleep.
        pollfd entry{fd_, POLLIN, 0};
        const bool watch = !closed_ && received_.size() < kMaxHeld;
        const timespec timeout = ToTimespec(std::min<Clock::duration>(wake - now - kWakeEarly, kSlice));
        ppoll(watch ? &entry : nullptr, watch ? 1 : 0, &timeout, nullptr);
    }
}

IoStatus SerialLine::ReadByte(unsigned char& byte, Clock::time_point deadline)
{
    const IoStatus status = WaitFor(deadline, true);
    if (status == IoStatus::Ok)
        byte = static_cast<unsigned char>(received_[taken_++]);
    return status;
}

IoStatus SerialLine::ReadExact(std::size_t count, KelmorToolSet::ByteBuffer& out, Clock::duration gap)
{
    while (count > 0) {
        const IoStatus status = WaitFor(Clock::now() + gap, true);
        if (status != IoStatus::Ok)
            return status;
        const std::size_t take = std::min(count, InReach());
        out.append(received_, taken_, take);
        taken_ += take;
        count -= take;
    }
    return IoStatus::Ok;
}

IoStatus SerialLine::Discard(Clock::duration quiet, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    auto quietUntil = Clock::now() + quiet;
    for (;;) {
        InReach();
        taken_ = arrived_;
        // Bytes still crossing the wire are part of what is thrown away: wait them out too.
        auto until = quietUntil;
        if (!onTheWire_.empty())
            until = std::max(until, onTheWire_.back().doneAt);
        const IoStatus status = WaitFor(std::min(until, end), true);
        if (status == IoStatus::Ok)
            quietUntil = Clock::now() + quiet;
        else if (status != IoStatus::TimedOut)
            return status;
        if (Clock::now() >= end || (status == IoStatus::TimedOut && onTheWire_.empty()))
            return IoStatus::Ok;
    }
}

IoStatus SerialLine::WaitWritable(Clock::time_point deadline)
{
    for (;;) {
        if (stop_.load())
            return IoStatus::Stopped;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return IoStatus::TimedOut;
        pollfd entry{fd_, POLLOUT, 0};
        const timespec timeout = ToTimespec(std::min<Clock::duration>(left, kSlice));
        const int ready = ppoll(&entry, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            return IoStatus::Closed;
        if (ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return IoStatus::Closed;
        if (ready > 0 && (entry.revents & POLLOUT))
            return IoStatus::Ok;
    }
}

IoStatus SerialLine::WriteNow(const char* bytes, std::size_t count)
{
    auto deadline = Clock::now() + kWriteStall;
    while (count > 0) {
        const ssize_t written = write(fd_, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            deadline = Clock::now() + kWriteStall;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return IoStatus::Closed;
        const IoStatus status = WaitWritable(deadline);
        if (status != IoStatus::Ok)
            return status;
    }
    return IoStatus::Ok;
}

IoStatus SerialLine::Write(const KelmorToolSet::ByteBuffer& bytes)
{
    if (paceBaud_ == 0)
        return WriteNow(bytes.data(), bytes.size());
    // Hand each slice over when its last byte would have left the wire, so the far end
    // never sees a byte before a real line could deliver it.
    const std::size_t slice = std::max<std::size_t>(1, paceBaud_ / 10 / 500);  // about 2 ms of bytes
    const auto start = std::max(Clock::now(), sendFreeAt_);
    for (std::size_t at = 0; at < bytes.size(); at += slice) {
        const std::size_t count = std::min(slice, bytes.size() - at);
        const IoStatus waited = WaitFor(start + WireTime(at + count), false);
        if (waited != IoStatus::Ok)
            return waited;
        const IoStatus status = WriteNow(bytes.data() + at, count);
        if (status != IoStatus::Ok)
            return status;
    }
    sendFreeAt_ = start + WireTime(bytes.size());
    return IoStatus::Ok;
}

}  // namespace sim
