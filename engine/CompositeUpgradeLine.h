#pragma once
// A group of lines treated as one (the lines a front end has chosen). Front-end thread only.
#include <memory>
#include <vector>

#include "engine/UpgradeLineBase.h"

namespace KelmorToolSet {

class CompositeUpgradeLine : public UpgradeLineBase {
public:
    // Starts the list on every child not already working through one; false when a child
    // that was to start could not (an empty list, or no thread for it).
    bool StartList(EventCallback callback, const UpgradeList& list) override;
    bool Connect(EventCallback callback) override;
    void Stop() override;
    void Disconnect() override;
    // True when any child works through a list.
    bool IsListRunning() const override;
    void SetBaudRate(int32_t rate) override;

    // Appends the line unless that same object is already a child.
    void Add(std::shared_ptr<UpgradeLineBase> line);
    // Removes that object if it is a child; the others keep their order.
    void Remove(const std::shared_ptr<UpgradeLineBase>& line);
    const std::vector<std::shared_ptr<UpgradeLineBase>>& Children() const { return children_; }

private:
    std::vector<std::shared_ptr<UpgradeLineBase>> children_;
};

}  // namespace KelmorToolSet
