#pragma once
// A fixed device name for a port whose device comes and goes: a symbolic link that the test
// points at the current pseudo-terminal, as an adapter plugged in again shows up under its
// old name. The link lives in a temporary directory of its own.
#include <string>

#include "support/TempDir.h"

namespace faulttest {

class PortLink {
public:
    explicit PortLink(const std::string& device);

    // Replaces the link's target at once.
    void PointAt(const std::string& device);
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

}  // namespace faulttest
