/*
 * Turns forwarding counts and held ids into sentences for a person, from the arguments alone and
 * without a lock.
 */
#include "ForwardingText.h"

namespace KelmorToolSet {

std::string WaitingText(const ForwardingStatus& status)
{
    if (status.waiting == 0)
        return {};
    // Three rows at 40 a second with since unset give "3 records waiting to be sent, sending 40 a
    // second".
    return std::to_string(status.waiting) + (status.waiting == 1 ? " record" : " records") +
           " waiting to be sent" + (status.since ? " since " + *status.since : std::string()) +
           (status.perSecond > 0 ? ", sending " + std::to_string(status.perSecond) + " a second" : std::string());
}

std::string HeldBackText(const std::string& destination, const std::set<int64_t>& ids)
{
    constexpr std::size_t kNamed = 5;
    std::string named;
    std::size_t count = 0;
    // The set runs in ascending order, so the lowest five are named: ids 1 to 7 give "1, 2, 3, 4,
    // 5 and 2 more".
    for (int64_t id : ids)
        if (count++ < kNamed)
            named += (named.empty() ? "" : ", ") + std::to_string(id);
    if (ids.size() > kNamed)
        named += " and " + std::to_string(ids.size() - kNamed) + " more";
    const bool one = ids.size() == 1;
    return "central database " + destination + ": it holds " + (one ? "record " : "records ") + named +
           " of this store with other content (was the store restored from an older copy, or did it lose its "
           "last records?); " + (one ? "it stays" : "they stay") + " here unsent";
}

}  // namespace KelmorToolSet
