#pragma once
// A line manager with one line whose ports are the harness's: the line-thread target installs
// it once, then hands it the port for each start. Any thread.
#include <memory>
#include <mutex>

#include "engine/UpgradeLineManager.h"

namespace fuzzing {

class FuzzLineManager : public KelmorToolSet::UpgradeLineManager {
public:
    FuzzLineManager();

    // The next CreateComm hands out `port`; those after it get none.
    void SetNextComm(std::shared_ptr<KelmorToolSet::Comm> port);

    std::shared_ptr<KelmorToolSet::UpgradeLine> Line(int32_t line) override;
    std::shared_ptr<KelmorToolSet::UpgradeLineInfo> LineInfo(int32_t line) override;
    std::shared_ptr<KelmorToolSet::Comm> CreateComm(int32_t line) override;
    int32_t LineCount() const override { return 1; }
    std::string PortName(int32_t line) const override;

private:
    std::shared_ptr<KelmorToolSet::UpgradeLine> line_;
    std::shared_ptr<KelmorToolSet::UpgradeLineInfo> info_;
    std::mutex mutex_;
    std::shared_ptr<KelmorToolSet::Comm> nextComm_;
};

}  // namespace fuzzing
