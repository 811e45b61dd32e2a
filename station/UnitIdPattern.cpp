/*
 * Compiles an RE2 pattern, then searches a receiver's bytes for its leftmost match. Compile
 * returns null and sets `error` on a bad pattern, so FirstIn always has a valid one.
 */
#include "UnitIdPattern.h"

#include <algorithm>

#include <re2/re2.h>

namespace KelmorToolSet {

std::shared_ptr<const UnitIdPattern> UnitIdPattern::Compile(const std::string& pattern, std::string& error)
{
    RE2::Options options;
    // The receiver's text is bytes, not always valid UTF-8; the pattern is matched byte-wise.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    auto compiled = std::make_unique<RE2>(pattern, options);
    if (!compiled->ok()) {
        error = compiled->error();
        return nullptr;
    }
    return std::shared_ptr<const UnitIdPattern>(new UnitIdPattern(std::move(compiled)));
}

UnitIdPattern::UnitIdPattern(std::unique_ptr<re2::RE2> pattern) : pattern_(std::move(pattern)) {}

UnitIdPattern::~UnitIdPattern() = default;

std::optional<std::string> UnitIdPattern::FirstIn(std::string_view text, std::size_t* matchEnd) const
{
    const int group = pattern_->NumberOfCapturingGroups() > 0 ? 1 : 0;
    re2::StringPiece found[2];
    if (!pattern_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, found,
                         group + 1))
        return std::nullopt;
    // A group that took no part in the match, or matched nothing, ends the search: no later match
    // is tried.
    if (found[group].data() == nullptr || found[group].empty())
        return std::nullopt;
    // Counted to the end of the whole match, not of the group: `id=(\d+);` on "id=42;" returns
    // "42" and sets 6.
    if (matchEnd)
        *matchEnd = static_cast<std::size_t>(found[0].data() + found[0].size() - text.data());
    return std::string(found[group].data(), std::min(found[group].size(), kLongestId));
}

}  // namespace KelmorToolSet
