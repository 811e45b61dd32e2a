/*
 * Passes each call on to a list of lines in the order they were added, so that a caller can drive
 * several as one. Ownership is shared: removing a line only drops this group's reference to it.
 */
#include "CompositeUpgradeLine.h"

#include <algorithm>

namespace KelmorToolSet {

bool CompositeUpgradeLine::StartList(EventCallback callback, const UpgradeList& list)
{
    // Every child is started whatever another's start returned; false tells that one could
    // not be (no thread), which no event will ever tell.
    bool started = true;
    // A busy child is skipped without counting as a failure, so a group that is empty or wholly
    // busy returns true.
    for (const auto& child : children_)
        if (!child->IsListRunning() && !child->StartList(callback, list))
            started = false;
    return started;
}

bool CompositeUpgradeLine::Connect(EventCallback callback)
{
    // The children's own results are not passed on; true does not mean that a port opened.
    for (const auto& child : children_)
        child->Connect(callback);
    return true;
}

void CompositeUpgradeLine::Stop()
{
    for (const auto& child : children_)
        child->Stop();
}

void CompositeUpgradeLine::Disconnect()
{
    for (const auto& child : children_)
        child->Disconnect();
}

bool CompositeUpgradeLine::IsListRunning() const
{
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto& child) { return child->IsListRunning(); });
}

void CompositeUpgradeLine::SetBaudRate(int32_t rate)
{
    for (const auto& child : children_)
        child->SetBaudRate(rate);
}

void CompositeUpgradeLine::Add(std::shared_ptr<UpgradeLineBase> line)
{
    // Turning null away here lets the loops above use every child unchecked.
    if (line && std::find(children_.begin(), children_.end(), line) == children_.end())
        children_.push_back(std::move(line));
}

void CompositeUpgradeLine::Remove(const std::shared_ptr<UpgradeLineBase>& line)
{
    // Add() admits no duplicates, so erasing one match is enough.
    const auto found = std::find(children_.begin(), children_.end(), line);
    if (found != children_.end())
        children_.erase(found);
}

}  // namespace KelmorToolSet
