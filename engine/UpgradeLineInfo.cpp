/*
 * Keeps a bounded log of one line's text and passes the line's events to observers, logging new
 * text first so that they find it there.
 */
#include "UpgradeLineInfo.h"

#include <algorithm>

#include "engine/EventCode.h"
#include "engine/LineManagerInstance.h"
#include "engine/UpgradeLine.h"

namespace KelmorToolSet {

UpgradeLineInfo::UpgradeLineInfo(int32_t lineNumber) : lineNumber_(lineNumber) {}

void UpgradeLineInfo::AddObserver(Observer* observer)
{
    observers_.push_back(observer);
}

void UpgradeLineInfo::RemoveObserver(Observer* observer)
{
    const auto found = std::find(observers_.begin(), observers_.end(), observer);
    if (found != observers_.end())
        observers_.erase(found);
}

void UpgradeLineInfo::Update(int32_t code, int32_t value)
{
    // A copy, so an observer may remove itself while it is being called.
    const std::vector<Observer*> observers = observers_;
    if (code == EventText) {
        const std::shared_ptr<UpgradeLine> line = GetLineManager().Line(lineNumber_);
        // With no such line the text is empty, yet OnText is still called.
        const std::string text = line ? line->TakeText() : std::string();
        Log += text;
        if (Log.size() > kLogLimit + kLogSlack)
            Log.erase(0, Log.size() - kLogLimit);
        // An observer removed during this call still gets the event's remaining calls from the
        // copy, so it must outlive Update.
        for (Observer* observer : observers)
            observer->OnText(lineNumber_, text);
    }
    for (Observer* observer : observers)
        observer->OnEvent(lineNumber_, code, value);
}

}  // namespace KelmorToolSet
