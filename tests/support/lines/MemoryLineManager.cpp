/*
 * Builds a fixed set of engine lines from a list of names and gives each the ports its maker
 * supplies. The vectors run side by side, one index per line, and keep their size after
 * construction. Makers can be replaced later, so setting and calling them takes the lock, while
 * the other lookups do without it. A line number out of range gives null or an empty string, and
 * setting a maker for it does nothing.
 */
#include "MemoryLineManager.h"

#include "engine/PortLabel.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"

using namespace KelmorToolSet;

namespace testsupport {

MemoryLineManager::MemoryLineManager(const std::vector<std::string>& names) : makers_(names.size())
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int32_t number = static_cast<int32_t>(i);
        lines_.push_back(std::make_shared<UpgradeLine>(number));
        infos_.push_back(std::make_shared<UpgradeLineInfo>(number));
        const LabelledPort port = SplitPortLabel(names[i]);
        labels_.push_back(port.label);
        ports_.push_back(port.name);
    }
}

void MemoryLineManager::SetPortMaker(int32_t line, PortMaker maker)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (Valid(line))
        makers_[static_cast<std::size_t>(line)] = std::move(maker);
}

std::shared_ptr<UpgradeLine> MemoryLineManager::Line(int32_t line)
{
    return Valid(line) ? lines_[static_cast<std::size_t>(line)] : nullptr;
}

std::shared_ptr<UpgradeLineInfo> MemoryLineManager::LineInfo(int32_t line)
{
    return Valid(line) ? infos_[static_cast<std::size_t>(line)] : nullptr;
}

std::shared_ptr<Comm> MemoryLineManager::CreateComm(int32_t line)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!Valid(line) || !makers_[static_cast<std::size_t>(line)])
        return nullptr;
    // The maker runs with the lock held, so it must not call SetPortMaker or CreateComm on this
    // manager: the mutex is not recursive.
    return makers_[static_cast<std::size_t>(line)]();
}

std::string MemoryLineManager::PortName(int32_t line) const
{
    return Valid(line) ? ports_[static_cast<std::size_t>(line)] : std::string();
}

std::string MemoryLineManager::PortLabel(int32_t line) const
{
    return Valid(line) ? labels_[static_cast<std::size_t>(line)] : std::string();
}

}  // namespace testsupport
