/*
 * Sorts outcomes into three counts and derives a yield from two of them, leaving `other` out of
 * the ratio.
 */
#include "OutcomeTally.h"

#include <cmath>

namespace KelmorToolSet {

void OutcomeTally::Count(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok: ++ok; break;
    case Outcome::Failed: ++failed; break;
    case Outcome::Other: ++other; break;
    }
}

nlohmann::json OutcomeTally::Yield() const
{
    // Avoids dividing by zero when nothing but `other` was counted.
    if (ok + failed == 0)
        return nullptr;
    // With 2 ok and 1 failed, 666.67 rounds to 667 and gives 0.667.
    return std::round(static_cast<double>(ok) / static_cast<double>(ok + failed) * 1000.0) / 1000.0;
}

void OutcomeTally::WriteInto(nlohmann::json& object) const
{
    object["ok"] = ok;
    object["failed"] = failed;
    object["other"] = other;
    object["yield"] = Yield();
}

}  // namespace KelmorToolSet
