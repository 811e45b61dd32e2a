#pragma once
// Units counted by what became of them, and the yield the report shows for such a count.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "UnitSessions.h"

namespace KelmorToolSet {

struct OutcomeTally {
    int64_t ok = 0, failed = 0, other = 0;

    void Count(Outcome outcome);
    int64_t Units() const { return ok + failed + other; }
    // ok / (ok + failed) to three places; null when neither happened.
    nlohmann::json Yield() const;
    // "ok", "failed", "other" and "yield" written into `object`.
    void WriteInto(nlohmann::json& object) const;
};

}  // namespace KelmorToolSet
