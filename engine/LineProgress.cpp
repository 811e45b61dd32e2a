/*
 * Maps block offsets and flash-writing percentages onto one progress scale, and moves a line's
 * list on after a success.
 */
#include "LineProgress.h"

#include "engine/UpgradeLine.h"

namespace KelmorToolSet {

namespace {
constexpr uint32_t kSendingStart = 10;
constexpr uint32_t kWritingStart = 100;
constexpr uint32_t kWritingSpan = kProgressFinished - kWritingStart;
}  // namespace

uint32_t BlockProgress(int32_t offset, uint32_t dataLength)
{
    // Also keeps the division below from dividing by zero.
    if (dataLength == 0)
        return 0;
    // Wide arithmetic: images above 42 MiB would overflow 32 bits.
    return static_cast<uint32_t>(uint64_t(static_cast<uint32_t>(offset)) * 100u / dataLength + kSendingStart);
}

uint32_t BlockProgress(const UpgradeLine& line, int32_t offset)
{
    const UpgradeBufPtr entry = line.CurrentListEntry();
    return entry ? BlockProgress(offset, entry->Header.DataLength) : 0;
}

uint32_t WriteProgress(int32_t percent)
{
    // 50 percent gives 50 * 20 / 100 + 100 = 110.
    return static_cast<uint32_t>(percent) * kWritingSpan / 100u + kWritingStart;
}

unsigned ProgressPercent(uint32_t progress)
{
    // Rounds down: 60 shows as 50 percent, 119 as 99.
    return progress * 100u / kProgressFinished;
}

AfterUpgradeOk AdvanceAfterUpgradeOk(UpgradeLine& line)
{
    // Asked before NextInList(), whose false could not tell a list that just ended from one that
    // never ran.
    if (!line.IsListRunning())
        return AfterUpgradeOk::NoList;
    return line.NextInList() ? AfterUpgradeOk::NextEntryOffered : AfterUpgradeOk::ListFinished;
}

}  // namespace KelmorToolSet
