/*
 * Gives each distinct string a dense number: names_ holds a name at the index that is its number,
 * and slots_ leads from a hash to that number by linear probing. A probe that ends on an empty
 * slot has shown the name to be new, and the name goes into that very slot.
 */
#include "NameTable.h"

#include <functional>

namespace KelmorToolSet {

namespace {

constexpr std::size_t kFirstSlots = 64;

}  // namespace

// Where a hash is looked for first; std::hash of a string is already well mixed.
std::size_t NameTable::Place(uint64_t hash) const
{
    // The mask is a modulo only while the slot count is a power of two: with 64 slots, hash 130
    // lands at 2.
    return static_cast<std::size_t>(hash) & (slots_.size() - 1);
}

void NameTable::Grow()
{
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
        if (slot.number == kEmpty)
            continue;
        std::size_t at = Place(slot.hash);
        while (slots_[at].number != kEmpty)
            at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
    }
}

uint32_t NameTable::Number(const std::string& name)
{
    // Growing moves the slots, so it comes before the probe. With 32 names held, the next call
    // doubles 64 slots to 128, even for a known name.
    if ((names_.size() + 1) * 2 > slots_.size())
        Grow();
    const uint64_t hash = std::hash<std::string>()(name);
    std::size_t at = Place(hash);
    for (;; at = (at + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[at];
        if (slot.number == kEmpty)
            break;
        if (slot.hash == hash && names_[slot.number] == name)
            return slot.number;
    }
    const auto number = static_cast<uint32_t>(names_.size());
    names_.push_back(name);
    slots_[at] = Slot{hash, number};
    return number;
}

}  // namespace KelmorToolSet
