#pragma once
// Numbers for the names a report meets over and over (stations, ports, labels, versions,
// results, reasons, and every unit's id): each name is stored once and a session carries only
// its number, so a million rows do not mean a million copies of "/dev/ttyUSB0".
//
// An open-addressing table over one flat array: half a million unit ids cost no allocation
// each (short ids stay inside their string) and a lookup touches one or two cache lines.
#include <cstdint>
#include <string>
#include <vector>

namespace KelmorToolSet {

class NameTable {
public:
    // The name's number, given on first sight (0, 1, 2, ...); a known name allocates nothing.
    uint32_t Number(const std::string& name);
    const std::string& Name(uint32_t number) const { return names_[number]; }
    std::size_t Size() const { return names_.size(); }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t number = kEmpty;
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;

    void Grow();
    std::size_t Place(uint64_t hash) const;

    std::vector<Slot> slots_;  // a power of two, at most half full
    std::vector<std::string> names_;
};

}  // namespace KelmorToolSet
