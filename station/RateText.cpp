/*
 * Turns a transfer's rate and remaining time into display text, with the overloads for a whole
 * transfer built on those for plain values.
 */
#include "RateText.h"

#include <cstdio>

namespace KelmorToolSet {

std::string RateText(const TransferRate& rate)
{
    const std::string speed = SpeedText(rate);
    const auto left = rate.TimeLeft();
    return speed.empty() || !left ? speed : speed + ", " + TimeLeftText(*left);
}

std::string SpeedText(const TransferRate& rate)
{
    const auto bytesPerSecond = rate.BytesPerSecond();
    return bytesPerSecond ? SpeedText(*bytesPerSecond) : std::string();
}

std::string SpeedText(double bytesPerSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000.0);
    return text;
}

std::string TimeLeftText(std::chrono::seconds left)
{
    // A negative remainder is shown as zero. 3725 seconds come out as 1:02:05 left and 65 as 1:05
    // left.
    const long long seconds = left.count() < 0 ? 0 : static_cast<long long>(left.count());
    char text[40];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld left", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld left", seconds / 60, seconds % 60);
    return text;
}

}  // namespace KelmorToolSet
