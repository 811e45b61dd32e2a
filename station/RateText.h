#pragma once
// How every front end writes a transfer's rate and time left.
#include <string>

#include "engine/TransferRate.h"

namespace KelmorToolSet {

// "12.3 kB/s, 1:05 left"; empty until the rate is known.
std::string RateText(const TransferRate& rate);

}  // namespace KelmorToolSet
