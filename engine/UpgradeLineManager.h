#pragma once
// The directory of lines: everything that knows a line only by its number asks here for the
// line, its info record or a fresh port. Its contents are fixed at construction, so it is
// read from any thread without a lock.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Comm.h"

namespace KelmorToolSet {

class UpgradeLine;
class UpgradeLineInfo;

class UpgradeLineManager {
public:
    // Empty for a number not below LineCount().
    virtual std::shared_ptr<UpgradeLine> Line(int32_t line) = 0;
    virtual std::shared_ptr<UpgradeLineInfo> LineInfo(int32_t line) = 0;
    // A new, unopened port for the line at the line's current baud rate.
    virtual std::shared_ptr<Comm> CreateComm(int32_t line) = 0;
    virtual int32_t LineCount() const = 0;
    // The port the line uses (a device path on this system), for front ends to show.
    virtual std::string PortName(int32_t line) const = 0;
    // The fixture slot the line's port is labelled with; empty when it has none.
    virtual std::string PortLabel(int32_t) const { return {}; }
    virtual ~UpgradeLineManager() = default;
};

}  // namespace KelmorToolSet
