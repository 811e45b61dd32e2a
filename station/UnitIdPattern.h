#pragma once
// The pattern that finds a unit's own id in what its receiver prints (a boot loader greets
// with its serial number). A linear-time engine: however long or strange the text, matching
// costs in proportion to its length and never recurses. Safe to share between threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace KelmorToolSet {

class UnitIdPattern {
public:
    // The longest id kept; a pattern that matches more keeps its first bytes.
    static constexpr std::size_t kLongestId = 128;

    // Empty, with the reason in `error`, when `pattern` does not compile.
    static std::shared_ptr<const UnitIdPattern> Compile(const std::string& pattern, std::string& error);
    ~UnitIdPattern();

    // The id of the first match in `text`: the first capture group, or the whole match when
    // the pattern has none. Empty when nothing matches, or the id would be empty. `matchEnd`,
    // when given, receives where the whole match ends in `text`.
    std::optional<std::string> FirstIn(std::string_view text, std::size_t* matchEnd = nullptr) const;

private:
    explicit UnitIdPattern(std::unique_ptr<re2::RE2> pattern);
    std::unique_ptr<re2::RE2> pattern_;
};

}  // namespace KelmorToolSet
