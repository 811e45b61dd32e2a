#pragma once
// How upgradectl writes a transfer's rate and time left.
#include <string>

#include "engine/TransferRate.h"

namespace upgradectl {

// "12.3 kB/s, 1:05 left"; empty until the rate is known.
std::string RateText(const KelmorToolSet::TransferRate& rate);

}  // namespace upgradectl
