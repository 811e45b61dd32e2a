/*
 * Adds, removes and announces entries. Both ways of adding build a fresh entry and share one
 * routine, which refuses a repeated path, loads, and only then replaces the old contents and
 * notifies the observers.
 */
#include "UpgradeList.h"

#include <algorithm>
#include <stdexcept>

#include "FileErrors.h"
#include "Rs232Check.h"

namespace KelmorToolSet {

int UpgradeList::Add(const std::string& path)
{
    auto entry = std::make_shared<UpgradeBuf_ID>();
    return Take(path, entry, [&] { return entry->Load(path); });
}

int UpgradeList::AddImage(const std::string& path, ByteBuffer image)
{
    auto entry = std::make_shared<UpgradeBuf_ID>();
    return Take(path, entry, [&] { return entry->LoadImage(path, std::move(image)); });
}

int UpgradeList::Take(const std::string& path, const UpgradeBufPtr& entry, const std::function<bool()>& load)
{
    // Paths are compared as exact text, so another spelling of the same file passes.
    for (const UpgradeBufPtr& added : Entries)
        if (added->Path == path)
            throw InvalidFile(kFileHasBeenAdded, "already added", true);
    // Loading comes before the clear, so a refusal or a throw leaves the old list in place.
    if (!load()) {
        // A refused file's image stays in its header's data: it says why.
        const Rs232Fault fault = CheckRs232Image(entry->Header.Data);
        throw InvalidFile(kInvalidRs232File, Rs232FaultReason(entry->Header.Data, fault),
                          Rs232FaultIsConclusive(fault));
    }
    Entries.clear();
    Entries.push_back(entry);
    Notify();
    return 0;
}

void UpgradeList::Remove(int index)
{
    if (Entries.empty())
        return;
    // Of three entries, index 2 removes the third, while 3 or -1 removes the first.
    const bool inside = index > 0 && static_cast<std::size_t>(index) < Entries.size();
    Entries.erase(Entries.begin() + (inside ? index : 0));
    Notify();
}

void UpgradeList::Notify()
{
    for (Observer* observer : observers_)
        observer->OnListChanged();
}

void UpgradeList::AddObserver(Observer* observer)
{
    // The pointer is not owned: an observer must be removed before it is destroyed.
    observers_.push_back(observer);
}

void UpgradeList::RemoveObserver(Observer* observer)
{
    // Removes one registration, so an observer added twice needs two calls.
    auto found = std::find(observers_.begin(), observers_.end(), observer);
    if (found != observers_.end())
        observers_.erase(found);
}

}  // namespace KelmorToolSet
