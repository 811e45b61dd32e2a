#pragma once
// How every front end writes a transfer's rate and time left.
#include <chrono>
#include <string>

#include "engine/TransferRate.h"

namespace KelmorToolSet {

// "12.3 kB/s, 1:05 left"; empty until the rate is known.
std::string RateText(const TransferRate& rate);
// "12.3 kB/s" alone; empty until the rate is known.
std::string SpeedText(const TransferRate& rate);
std::string SpeedText(double bytesPerSecond);
// "1:05 left"; an hour or more: "1:02:05 left".
std::string TimeLeftText(std::chrono::seconds left);

}  // namespace KelmorToolSet
