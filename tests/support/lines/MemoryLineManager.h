#pragma once
// A line manager over ports in memory: the lines are the engine's own, each with its thread,
// and every port a line opens comes from the port maker given for it (the same port object each
// time, or a fresh one). For tests and fuzzing, where no device is at hand. Any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/UpgradeLineManager.h"

namespace testsupport {

class MemoryLineManager : public KelmorToolSet::UpgradeLineManager {
public:
    using PortMaker = std::function<std::shared_ptr<KelmorToolSet::Comm>()>;

    // One line per name; a name "LABEL=PORT" gives the line a slot label, as on the command line.
    explicit MemoryLineManager(const std::vector<std::string>& names);
    // The ports line `line` opens from now on.
    void SetPortMaker(int32_t line, PortMaker maker);

    std::shared_ptr<KelmorToolSet::UpgradeLine> Line(int32_t line) override;
    std::shared_ptr<KelmorToolSet::UpgradeLineInfo> LineInfo(int32_t line) override;
    std::shared_ptr<KelmorToolSet::Comm> CreateComm(int32_t line) override;
    int32_t LineCount() const override { return static_cast<int32_t>(lines_.size()); }
    std::string PortName(int32_t line) const override;
    std::string PortLabel(int32_t line) const override;

private:
    bool Valid(int32_t line) const { return line >= 0 && line < LineCount(); }

    std::vector<std::shared_ptr<KelmorToolSet::UpgradeLine>> lines_;
    std::vector<std::shared_ptr<KelmorToolSet::UpgradeLineInfo>> infos_;
    std::vector<std::string> ports_;
    std::vector<std::string> labels_;
    std::mutex lock_;
    std::vector<PortMaker> makers_;
};

}  // namespace testsupport
