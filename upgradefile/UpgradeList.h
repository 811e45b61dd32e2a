#pragma once
// The upgrade files chosen for sending, in list order. Owned by the front end and used on
// its thread only; lines copy the entries (sharing them) when they start the list.
#include <functional>
#include <string>
#include <vector>

#include "Observer.h"
#include "UpgradeBuf_ID.h"

namespace KelmorToolSet {

class UpgradeList {
public:
    std::vector<UpgradeBufPtr> Entries;

    // Loads path as the only entry; returns 0. Throws InvalidFile (a std::invalid_argument)
    // "File has been added" / "Invalid Rs232 File", or FileFailure, each with its Reason();
    // the list is then unchanged.
    int Add(const std::string& path);
    // The same for `image`, the bytes a packaging wrote to `path`, without reading `path`.
    int AddImage(const std::string& path, ByteBuffer image);
    unsigned Count() const { return static_cast<unsigned>(Entries.size()); }
    // index must be below Count().
    UpgradeBufPtr Get(unsigned index) const { return Entries[index]; }
    // Removes the entry at index when 0 < index < Count(), else the first; nothing on an
    // empty list. Notifies after a removal.
    void Remove(int index);
    void Notify();
    void AddObserver(Observer* observer);
    void RemoveObserver(Observer* observer);

private:
    // Loads `entry` through `load` (after refusing a path already added) and takes it as the
    // only one, or throws why it was refused.
    int Take(const std::string& path, const UpgradeBufPtr& entry, const std::function<bool()>& load);

    std::vector<Observer*> observers_;
};

}  // namespace KelmorToolSet
