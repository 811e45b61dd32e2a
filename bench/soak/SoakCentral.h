#pragma once
// The central database of a soak with --central: the throwaway cluster's database made ready
// for a station the way an administrator would, then the URL the station forwards to.
#include <string>

namespace testsupport {
class PgCluster;
}

namespace soak {

// Throws std::runtime_error when the database cannot be made ready.
std::string PrepareCentral(testsupport::PgCluster& cluster, const std::string& upgradectl,
                           const std::string& folder);
// The URL the checks read the central table with (the cluster's administrator).
std::string CentralReaderUrl(const testsupport::PgCluster& cluster);

}  // namespace soak
