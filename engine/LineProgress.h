#pragma once
// A line's progress as every front end shows it, and what follows a receiver's success.
// Progress runs on one scale from 0 to 120: the PC's sending covers 10..110 by the offset of
// the block asked for, the receiver's flash writing 100..120, and 0 means nothing to show.
#include <cstdint>

namespace KelmorToolSet {

class UpgradeLine;

constexpr uint32_t kProgressFinished = 120;

// Where a block at `offset` of an image whose payload is `dataLength` bytes puts the line;
// 0 (leave the progress as it is) when the image claims no data.
uint32_t BlockProgress(int32_t offset, uint32_t dataLength);
// Block progress of the entry `line` is offering now; 0 when it offers none.
uint32_t BlockProgress(const UpgradeLine& line, int32_t offset);
// Where the receiver's flash-writing percentage puts the line.
uint32_t WriteProgress(int32_t percent);
// The percentage shown for a progress value.
unsigned ProgressPercent(uint32_t progress);

enum class AfterUpgradeOk {
    NextEntryOffered,  // a further entry of the list waits for the same receiver's next request
    ListFinished,      // that was the list's last entry; the list no longer runs
    NoList,            // the line ran no list (a success nobody asked for)
};

// What follows "Upgrade OK!" on a line: offers the list's next entry when there is one.
// Called on the front end's thread, like the line's other list operations.
AfterUpgradeOk AdvanceAfterUpgradeOk(UpgradeLine& line);

}  // namespace KelmorToolSet
