/*
 * Turns a transfer's speed and remaining time into one short text, with kB meaning 1000 bytes.
 */
#include "RateText.h"

#include <cstdio>

namespace upgradectl {

std::string RateText(const KelmorToolSet::TransferRate& rate)
{
    const auto bytesPerSecond = rate.BytesPerSecond();
    if (!bytesPerSecond)
        return std::string();
    char text[64];
    // The time left may be unknown while the rate is known; then the rate stands alone. Minutes
    // don't roll into hours: a count of 3725 prints as 62:05.
    const auto left = rate.TimeLeft();
    if (left)
        std::snprintf(text, sizeof text, "%.1f kB/s, %lld:%02lld left", *bytesPerSecond / 1000.0,
                      static_cast<long long>(left->count() / 60), static_cast<long long>(left->count() % 60));
    else
        std::snprintf(text, sizeof text, "%.1f kB/s", *bytesPerSecond / 1000.0);
    return text;
}

}  // namespace upgradectl
