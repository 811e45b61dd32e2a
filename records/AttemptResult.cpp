#include "AttemptResult.h"

namespace KelmorToolSet {

namespace {

constexpr AttemptResult kAll[] = {AttemptResult::Running,  AttemptResult::Ok,      AttemptResult::Failed,
                                  AttemptResult::Canceled, AttemptResult::PortLost, AttemptResult::Timeout,
                                  AttemptResult::Interrupted};

}  // namespace

const char* ResultName(AttemptResult result)
{
    switch (result) {
    case AttemptResult::Running: return "running";
    case AttemptResult::Ok: return "ok";
    case AttemptResult::Failed: return "failed";
    case AttemptResult::Canceled: return "canceled";
    case AttemptResult::PortLost: return "port-lost";
    case AttemptResult::Timeout: return "timeout";
    case AttemptResult::Interrupted: return "interrupted";
    }
    return "running";
}

std::optional<AttemptResult> ResultFromName(const std::string& name)
{
    // Only read, never stored: rows always say "failed".
    if (name == "fail")
        return AttemptResult::Failed;
    for (AttemptResult result : kAll)
        if (name == ResultName(result))
            return result;
    return std::nullopt;
}

}  // namespace KelmorToolSet
