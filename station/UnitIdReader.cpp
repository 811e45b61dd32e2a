#include "UnitIdReader.h"

#include <string_view>

#include "station/UnitIdPattern.h"

namespace KelmorToolSet {

UnitIdReader::UnitIdReader(std::shared_ptr<const UnitIdPattern> pattern) : pattern_(std::move(pattern)) {}

void UnitIdReader::SetPattern(std::shared_ptr<const UnitIdPattern> pattern)
{
    pattern_ = std::move(pattern);
}

void UnitIdReader::Hear(const std::string& text)
{
    if (!pattern_ || text.empty())
        return;
    heard_ += text;
    if (heard_.size() > kKeptText) {
        const std::size_t dropped = heard_.size() - kKeptText;
        heard_.erase(0, dropped);
        matched_ = matched_ > dropped ? matched_ - dropped : 0;
    }
    unread_ = true;
}

bool UnitIdReader::Read(Clock::time_point now, bool force)
{
    if (!pattern_ || !unread_ || (!force && now - lastRead_ < kPause))
        return false;
    lastRead_ = now;
    unread_ = false;
    std::optional<std::string> newest;
    const std::string_view heard(heard_);
    std::size_t from = matched_;
    while (from < heard.size()) {
        const std::size_t end = heard.find_first_of("\r\n", from);
        const std::size_t lineEnd = end == std::string_view::npos ? heard.size() : end;
        if (lineEnd > from) {
            const std::string_view line = heard.substr(from, lineEnd - from);
            std::size_t matchEnd = 0;
            std::optional<std::string> id = pattern_->FirstIn(line, &matchEnd);
            // In a line not yet ended, a match that reaches the end of what came may still
            // grow ("Serial: 1" of "Serial: 1001"); it is matched again once more has come.
            const bool mayGrow = end == std::string_view::npos && matchEnd == line.size();
            if (id && !mayGrow)
                newest = std::move(id);
        }
        if (end == std::string_view::npos)
            break;
        from = end + 1;
        matched_ = from;
    }
    if (!newest || newest == id_)
        return false;
    id_ = std::move(newest);
    return true;
}

void UnitIdReader::Forget()
{
    heard_.clear();
    matched_ = 0;
    unread_ = false;
    id_.reset();
}

}  // namespace KelmorToolSet
