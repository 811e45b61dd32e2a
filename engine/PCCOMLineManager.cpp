/*
 * Gives each port spec a line number and keeps what belongs to that line in four vectors that
 * share one index. The constructor fills all four to the same length and no method here resizes
 * them afterwards, so the one range test in Holds covers them all. Numbers out of range get a null
 * pointer or an empty string.
 */
#include "PCCOMLineManager.h"

#include <utility>

#include "engine/PortFactory.h"
#include "engine/PortLabel.h"
#include "engine/UpgradeLine.h"
#include "engine/UpgradeLineInfo.h"

namespace KelmorToolSet {

PCCOMLineManager::PCCOMLineManager(const std::vector<std::string>& portSpecs)
{
    for (const std::string& spec : portSpecs) {
        LabelledPort port = SplitPortLabel(spec);
        portNames_.push_back(std::move(port.name));
        labels_.push_back(std::move(port.label));
    }
    for (std::size_t i = 0; i < portNames_.size(); ++i) {
        lines_.push_back(std::make_shared<UpgradeLine>(static_cast<int32_t>(i)));
        infos_.push_back(std::make_shared<UpgradeLineInfo>(static_cast<int32_t>(i)));
    }
}

bool PCCOMLineManager::Holds(int32_t line) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return line >= 0 && static_cast<std::size_t>(line) < portNames_.size();
}

std::shared_ptr<UpgradeLine> PCCOMLineManager::Line(int32_t line)
{
    return Holds(line) ? lines_[static_cast<std::size_t>(line)] : nullptr;
}

std::shared_ptr<UpgradeLineInfo> PCCOMLineManager::LineInfo(int32_t line)
{
    return Holds(line) ? infos_[static_cast<std::size_t>(line)] : nullptr;
}

std::shared_ptr<Comm> PCCOMLineManager::CreateComm(int32_t line)
{
    if (!Holds(line))
        return nullptr;
    const std::size_t index = static_cast<std::size_t>(line);
    // The rate is read from the line at each call, so a new port starts at the rate the line has
    // then.
    return MakePort(portNames_[index], lines_[index]->GetBaudRate());
}

int32_t PCCOMLineManager::LineCount() const
{
    return static_cast<int32_t>(portNames_.size());
}

std::string PCCOMLineManager::PortName(int32_t line) const
{
    return Holds(line) ? portNames_[static_cast<std::size_t>(line)] : std::string();
}

std::string PCCOMLineManager::PortLabel(int32_t line) const
{
    return Holds(line) ? labels_[static_cast<std::size_t>(line)] : std::string();
}

}  // namespace KelmorToolSet
