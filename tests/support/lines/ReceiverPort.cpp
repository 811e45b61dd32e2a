/*
 * Plays a serial port in memory: a test queues bytes, takes what was written and pulls the plug,
 * while the other side opens, reads, writes and closes. One lock guards the state they share, and
 * a condition variable wakes whoever is waiting for it to change. Read counts the turns that find
 * nothing, and WaitTaken uses that count to tell that the reader has come back for more. Silence
 * is measured on clock_, but the waits run in real time.
 */
#include "ReceiverPort.h"

#include <algorithm>
#include <cerrno>

#include "station/LineWatch.h"

using namespace KelmorToolSet;

namespace testsupport {

namespace {

// A read with nothing waiting returns after this long, as a real port returns after its
// time-outs; long enough not to spin, short enough for tests in milliseconds.
constexpr auto kTurn = std::chrono::milliseconds(1);
// While silence lasts, the engine hears of it on every turn of about 300 ms.
constexpr auto kSilenceRepeat = std::chrono::milliseconds(300);

}  // namespace

void ReceiverPort::Send(const ByteBuffer& bytes)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
    }
    // Notified after the lock is released, so a woken reader does not at once block on it.
    changed_.notify_all();
}

ByteBuffer ReceiverPort::TakeWritten()
{
    std::lock_guard<std::mutex> hold(lock_);
    ByteBuffer taken;
    taken.swap(written_);
    return taken;
}

void ReceiverPort::Unplug()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        plugged_ = false;
        inbound_.clear();
    }
    changed_.notify_all();
}

void ReceiverPort::PlugIn()
{
    std::lock_guard<std::mutex> hold(lock_);
    // The open flag is left alone: a port still open carries on, and one closed meanwhile has to
    // be opened again.
    plugged_ = true;
}

bool ReceiverPort::IsOpen() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return open_;
}

uint64_t ReceiverPort::Turns() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return turns_;
}

bool ReceiverPort::Drained() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return inbound_.empty();
}

bool ReceiverPort::WaitTaken(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(lock_);
    const uint64_t from = turns_;
    // An empty queue alone does not show that the bytes were dealt with. If the count was 7 with
    // bytes waiting, 8 means the reader took them and came back, and 9 that it has gone round once
    // more.
    return changed_.wait_for(hold, limit, [&] { return open_ && inbound_.empty() && turns_ >= from + 2; });
}

bool ReceiverPort::Open()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!plugged_) {
        openStatus_ = PortStatus{PortCondition::Failed, ENOENT, {}};
        return false;
    }
    if (open_) {
        openStatus_ = PortStatus{PortCondition::Failed, EBUSY, {}};
        return false;
    }
    open_ = true;
    openStatus_ = PortStatus{};
    lastStatus_ = PortStatus{};
    // Bytes sent before the port was opened are dropped, so a test must send after the open.
    inbound_.clear();
    quietSince_ = clock_.Now();
    silenceTold_.reset();
    return true;
}

int ReceiverPort::Write(const void* bytes, std::size_t count)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!plugged_) {
        lastStatus_ = PortStatus{PortCondition::Lost, EIO, {}};
        // The result is 0 with or without a port; the loss shows in LastStatus.
        return 0;
    }
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    written_.append(reinterpret_cast<const char*>(from), count);
    lastStatus_ = PortStatus{};
    return 0;
}

std::size_t ReceiverPort::Read(void* buffer, std::size_t count)
{
    std::unique_lock<std::mutex> hold(lock_);
    if (!plugged_) {
        lastStatus_ = PortStatus{PortCondition::Lost, EIO, {}};
        ++turns_;
        changed_.notify_all();
        // Waits briefly so that a reader polling an unplugged port does not spin.
        changed_.wait_for(hold, kTurn);
        return 0;
    }
    if (inbound_.empty()) {
        ++turns_;
        changed_.notify_all();
        // The lock is released during the wait, letting Send or Unplug in. An unplug ends this
        // read with 0 bytes and TimedOut, and the next read reports Lost.
        changed_.wait_for(hold, kTurn, [&] { return !inbound_.empty() || !plugged_; });
    }
    const std::size_t taken = std::min(count, inbound_.size());
    unsigned char* to = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < taken; ++i) {
        to[i] = inbound_.front();
        inbound_.pop_front();
    }
    if (taken > 0) {
        quietSince_ = clock_.Now();
        silenceTold_.reset();
    }
    // A short read counts as a time-out even when it brought data: 10 bytes for a request of 64
    // give TimedOut.
    lastStatus_ = taken == count ? PortStatus{} : PortStatus{PortCondition::TimedOut, 0, {}};
    changed_.notify_all();
    return taken;
}

bool ReceiverPort::IsSilent() const
{
    std::lock_guard<std::mutex> hold(lock_);
    const auto now = clock_.Now();
    if (now - quietSince_ < LineWatch::kQuietGap)
        return false;
    // After the first report, silence told at 1000 ms is held back at 1299 and told again at 1300.
    if (silenceTold_ && now - *silenceTold_ < kSilenceRepeat)
        return false;
    silenceTold_ = now;
    return true;
}

void ReceiverPort::ResetSilence()
{
    std::lock_guard<std::mutex> hold(lock_);
    quietSince_ = clock_.Now();
    silenceTold_.reset();
}

void ReceiverPort::Close()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = false;
    }
    changed_.notify_all();
}

PortStatus ReceiverPort::OpenStatus() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return openStatus_;
}

PortStatus ReceiverPort::LastStatus() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return lastStatus_;
}

}  // namespace testsupport
