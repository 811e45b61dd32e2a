#pragma once
// Reads a unit's own id out of what its receiver prints, for one line: from the greeting it
// prints at power-on before it asks for the file, and from whatever it prints while it takes
// it. Only the newest text is kept (a line that floods never makes it grow), each line of text
// is matched once when complete, and matching waits between reads, so a receiver printing at
// full speed costs little. Runs on the front end's thread, never on the line's.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace KelmorToolSet {

class UnitIdPattern;

class UnitIdReader {
public:
    using Clock = std::chrono::steady_clock;
    // The most text kept, as for a row's receiver text.
    static constexpr std::size_t kKeptText = 16 * 1024;

    // Reads nothing without a pattern.
    explicit UnitIdReader(std::shared_ptr<const UnitIdPattern> pattern = nullptr);
    void SetPattern(std::shared_ptr<const UnitIdPattern> pattern);

    void Hear(const std::string& text);
    // Matches what was heard since the last read, unless that was less than `pause` ago and
    // `force` is false. True when the id changed: the newest line that matched gives it.
    bool Read(Clock::time_point now, bool force);
    // The id read, until Forget.
    const std::optional<std::string>& Id() const { return id_; }
    // The unit is done: what follows is the next unit's.
    void Forget();

    static constexpr std::chrono::milliseconds kPause{250};

private:
    std::shared_ptr<const UnitIdPattern> pattern_;
    std::string heard_;
    std::size_t matched_ = 0;  // heard_ up to here is whole lines already matched
    bool unread_ = false;
    Clock::time_point lastRead_{};
    std::optional<std::string> id_;
};

}  // namespace KelmorToolSet
