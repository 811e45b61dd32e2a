#pragma once
// How fast the forwarder catches up: rows sent a second over the last few seconds, from the
// batches that went. The forwarder's thread only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace KelmorToolSet {

class ForwarderRate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kSpan = std::chrono::seconds(10);

    void Sent(Clock::time_point at, int64_t rows)
    {
        batches_.emplace_back(at, rows);
        Forget(at);
    }
    // Rows a second since the oldest batch in the span ended; 0 until two batches went in it.
    int64_t PerSecond(Clock::time_point now)
    {
        Forget(now);
        if (batches_.size() < 2)
            return 0;
        int64_t rows = 0;
        for (auto it = std::next(batches_.begin()); it != batches_.end(); ++it)
            rows += it->second;
        const double seconds = std::chrono::duration<double>(batches_.back().first - batches_.front().first).count();
        return seconds > 0 ? static_cast<int64_t>(rows / seconds + 0.5) : 0;
    }

private:
    void Forget(Clock::time_point now)
    {
        while (!batches_.empty() && now - batches_.front().first > kSpan)
            batches_.pop_front();
    }

    std::deque<std::pair<Clock::time_point, int64_t>> batches_;
};

}  // namespace KelmorToolSet
