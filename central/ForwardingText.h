#pragma once
// How every program words what waits to be forwarded.
#include <cstdint>
#include <set>
#include <string>

#include "Forwarder.h"

namespace KelmorToolSet {

// "3 records waiting to be sent since 2026-12-15T07:16:13.123Z", and ", sending 21000 a
// second" while it catches up; empty when none wait.
std::string WaitingText(const ForwardingStatus& status);
// Why rows stay unsent although the central database answers: it holds their keys with
// other content. One line; at most a few ids named.
std::string HeldBackText(const std::string& destination, const std::set<int64_t>& ids);

}  // namespace KelmorToolSet
