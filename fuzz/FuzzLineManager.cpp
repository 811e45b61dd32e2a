#include "FuzzLineManager.h"

#include <utility>

#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"

using namespace KelmorToolSet;

namespace fuzzing {

FuzzLineManager::FuzzLineManager()
    : line_(std::make_shared<UpgradeLine>(0)), info_(std::make_shared<UpgradeLineInfo>(0))
{
}

void FuzzLineManager::SetNextComm(std::shared_ptr<Comm> port)
{
    std::lock_guard<std::mutex> guard(mutex_);
    nextComm_ = std::move(port);
}

std::shared_ptr<UpgradeLine> FuzzLineManager::Line(int32_t line)
{
    return line == 0 ? line_ : nullptr;
}

std::shared_ptr<UpgradeLineInfo> FuzzLineManager::LineInfo(int32_t line)
{
    return line == 0 ? info_ : nullptr;
}

std::shared_ptr<Comm> FuzzLineManager::CreateComm(int32_t line)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A request for another line leaves the waiting port in its slot.
    if (line != 0)
        return nullptr;
    return std::move(nextComm_);
}

std::string FuzzLineManager::PortName(int32_t line) const
{
    return line == 0 ? "memory" : "";
}

}  // namespace fuzzing
