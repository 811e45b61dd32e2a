/*
 * Turns a port status into words, preferring the port's own detail, then the condition, then the
 * system's error number.
 */
#include "PortFailureText.h"

namespace KelmorToolSet {

std::string PortFailureText(const PortStatus& status)
{
    if (!status.detail.empty())
        return status.detail;
    switch (status.condition) {
    case PortCondition::Lost:
        return "port lost (was the adapter unplugged?)";
    case PortCondition::TimedOut:
        return "timed out";
    case PortCondition::Fine:
    case PortCondition::Failed:
        break;
    }
    return PortErrorText(status.error);
}

std::string LostPortCause(const PortStatus& status)
{
    if (!status.detail.empty())
        return status.detail;
    // The caller's words already say the port was lost, so the cause alone is given here.
    if (status.condition == PortCondition::Lost)
        return "was the adapter unplugged?";
    return PortFailureText(status);
}

}  // namespace KelmorToolSet
