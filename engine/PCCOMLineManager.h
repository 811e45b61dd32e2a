#pragma once
// Lines over this machine's serial ports: one line and one info record per port name, line
// i using name i. The names come from the caller (DiscoverPorts(), or a front end's own list);
// each may carry a slot label ("slot 3=/dev/ttyUSB2", see PortLabel.h).
#include <vector>

#include "engine/UpgradeLineManager.h"

namespace KelmorToolSet {

class PCCOMLineManager : public UpgradeLineManager {
public:
    explicit PCCOMLineManager(const std::vector<std::string>& portSpecs);

    std::shared_ptr<UpgradeLine> Line(int32_t line) override;
    std::shared_ptr<UpgradeLineInfo> LineInfo(int32_t line) override;
    std::shared_ptr<Comm> CreateComm(int32_t line) override;
    int32_t LineCount() const override;
    std::string PortName(int32_t line) const override;
    std::string PortLabel(int32_t line) const override;

private:
    bool Holds(int32_t line) const;

    // Released in reverse: infos, then lines, then names.
    std::vector<std::string> portNames_;
    std::vector<std::string> labels_;
    std::vector<std::shared_ptr<UpgradeLine>> lines_;
    std::vector<std::shared_ptr<UpgradeLineInfo>> infos_;
};

}  // namespace KelmorToolSet
