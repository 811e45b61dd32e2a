#include "ForwardingText.h"

namespace KelmorToolSet {

std::string WaitingText(const ForwardingStatus& status)
{
    if (status.waiting == 0)
        return {};
    return std::to_string(status.waiting) + (status.waiting == 1 ? " record" : " records") +
           " waiting to be sent" + (status.since ? " since " + *status.since : std::string());
}

}  // namespace KelmorToolSet
