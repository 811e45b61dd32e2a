#include "TransferRate.h"

namespace KelmorToolSet {

namespace {
// Long enough to smooth a busy machine's stalls, short enough to follow a slower receiver.
constexpr auto kWindow = std::chrono::seconds(5);
}

void TransferRate::Begin(uint64_t total, Clock::time_point now)
{
    total_ = total;
    done_ = 0;
    lastOffset_.reset();
    blockSize_ = 0;
    window_.clear();
    window_.push_back({now, 0});
}

void TransferRate::OnBlock(uint32_t offset, Clock::time_point now)
{
    // The distance between requests tells the block size; a request that goes back (a
    // retry, or random order) counts one block of the size seen.
    if (lastOffset_ && offset > *lastOffset_)
        blockSize_ = offset - *lastOffset_;
    lastOffset_ = offset;
    done_ += blockSize_;
    if (total_ > 0 && done_ > total_)
        done_ = total_;
    window_.push_back({now, done_});
    while (window_.size() > 2 && now - window_.front().at > kWindow)
        window_.pop_front();
}

std::optional<double> TransferRate::BytesPerSecond() const
{
    if (window_.size() < 2)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(window_.back().at - window_.front().at).count();
    const uint64_t bytes = window_.back().done - window_.front().done;
    if (seconds <= 0 || bytes == 0)
        return std::nullopt;
    return static_cast<double>(bytes) / seconds;
}

std::optional<std::chrono::seconds> TransferRate::TimeLeft() const
{
    const std::optional<double> rate = BytesPerSecond();
    if (!rate || total_ == 0)
        return std::nullopt;
    const uint64_t left = total_ > done_ ? total_ - done_ : 0;
    return std::chrono::seconds(static_cast<long long>(static_cast<double>(left) / *rate + 0.5));
}

}  // namespace KelmorToolSet
