/*
 * Plays a fixed run of bytes through the Comm interface. Each Read calls its hook, asks InGap
 * whether to deliver, and then updates the count of short reads that IsSilent judges by.
 */
#include "MemoryComm.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fuzzing {

MemoryComm::MemoryComm(KelmorToolSet::ByteBuffer bytes, unsigned gapEvery, unsigned gapLength, Hooks hooks)
    : bytes_(std::move(bytes)), gapEvery_(gapEvery), gapLength_(gapLength), hooks_(std::move(hooks))
{
}

bool MemoryComm::Open()
{
    open_ = true;
    if (hooks_.opened)
        hooks_.opened();
    return true;
}

int MemoryComm::Write(const void* bytes, std::size_t count)
{
    if (hooks_.written)
        hooks_.written(bytes, count);
    return 0;
}

// A gap begins after every gapEvery reads that were not in a gap, so bytes keep coming.
bool MemoryComm::InGap()
{
    if (gapLeft_ > 0) {
        --gapLeft_;
        return true;
    }
    // With gapEvery 3 and gapLength 2, three reads deliver and two come back empty. This read is
    // the gap's first, hence the - 1, which needs a gapLength of at least 1.
    if (gapEvery_ != 0 && readsSinceGap_ == gapEvery_) {
        readsSinceGap_ = 0;
        gapLeft_ = gapLength_ - 1;
        return true;
    }
    ++readsSinceGap_;
    return false;
}

std::size_t MemoryComm::Read(void* buffer, std::size_t count)
{
    if (hooks_.beforeRead)
        hooks_.beforeRead(reads_, next_ == bytes_.size());
    ++reads_;
    std::size_t got = 0;
    if (open_ && !InGap()) {
        got = std::min(count, bytes_.size() - next_);
        std::memcpy(buffer, bytes_.data() + next_, got);
        next_ += got;
    }
    // A partly filled read counts as short too; only a full one resets the count.
    if (got == count)
        shortReads_ = 0;
    else
        ++shortReads_;
    return got;
}

}  // namespace fuzzing
