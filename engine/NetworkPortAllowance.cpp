/*
 * Limits how many bytes may be taken over time: a balance starts at kBurst, grows with the clock
 * at a multiple of the line's rate and shrinks with each Take. Available and WhenAvailable bring
 * the balance up to date before they answer.
 */
#include "NetworkPortAllowance.h"

#include <algorithm>

namespace KelmorToolSet {

namespace {

double BytesPerSecond(int32_t baudRate)
{
    const int32_t rate = std::max(baudRate, NetworkPortAllowance::kSlowestRate);
    // Ten bits on the line carry one byte at 8-N-1, so 9600 baud counts as 960 bytes a second
    // before the multiple.
    return NetworkPortAllowance::kLineMultiple * static_cast<double>(rate) / 10.0;
}

}  // namespace

NetworkPortAllowance::NetworkPortAllowance(int32_t baudRate, Clock::time_point now)
    : bytesPerSecond_(BytesPerSecond(baudRate)), bytes_(static_cast<double>(kBurst)), filledAt_(now)
{
}

void NetworkPortAllowance::SetRate(int32_t baudRate)
{
    bytesPerSecond_ = BytesPerSecond(baudRate);
}

void NetworkPortAllowance::Fill(Clock::time_point now)
{
    // filledAt_ never moves back, so no stretch of time is credited twice.
    if (now <= filledAt_)
        return;
    const double seconds = std::chrono::duration<double>(now - filledAt_).count();
    bytes_ = std::min(static_cast<double>(kBurst), bytes_ + seconds * bytesPerSecond_);
    filledAt_ = now;
}

std::size_t NetworkPortAllowance::Available(Clock::time_point now)
{
    Fill(now);
    return static_cast<std::size_t>(bytes_);
}

void NetworkPortAllowance::Take(std::size_t count)
{
    bytes_ = std::max(0.0, bytes_ - static_cast<double>(count));
}

NetworkPortAllowance::Clock::time_point NetworkPortAllowance::WhenAvailable(std::size_t wanted, Clock::time_point now)
{
    Fill(now);
    // The balance never exceeds kBurst, so a larger wish is cut to it; otherwise the time returned
    // would promise an amount that never comes.
    const double missing = static_cast<double>(std::min(wanted, kBurst)) - bytes_;
    if (missing <= 0)
        return now;
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(missing / bytesPerSecond_));
}

}  // namespace KelmorToolSet
