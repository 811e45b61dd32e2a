#include "CentralTimeText.h"

namespace KelmorToolSet {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "YYYY-MM-DD HH:MM:SS": digits and separators where they belong.
bool DateAndTime(std::string_view text)
{
    static constexpr std::string_view kShape = "0000-00-00 00:00:00";
    if (text.size() < kShape.size())
        return false;
    for (std::size_t i = 0; i < kShape.size(); ++i)
        if (kShape[i] == '0' ? !IsDigit(text[i]) : text[i] != kShape[i])
            return false;
    return true;
}

}  // namespace

std::optional<std::string> RecordsTimeFromServer(std::string_view text)
{
    constexpr std::size_t kSeconds = 19;  // the length of "YYYY-MM-DD HH:MM:SS"
    constexpr std::string_view kUtc = "+00";
    if (!DateAndTime(text) || text.size() < kSeconds + kUtc.size() || text.substr(text.size() - kUtc.size()) != kUtc)
        return std::nullopt;
    std::string_view fraction = text.substr(kSeconds, text.size() - kUtc.size() - kSeconds);
    if (!fraction.empty()) {
        if (fraction.front() != '.' || fraction.size() == 1)
            return std::nullopt;
        fraction.remove_prefix(1);
        for (char c : fraction)
            if (!IsDigit(c))
                return std::nullopt;
    }
    std::string iso(text.substr(0, kSeconds));
    iso[10] = 'T';
    iso += '.';
    for (std::size_t i = 0; i < 3; ++i)
        iso += i < fraction.size() ? fraction[i] : '0';
    iso += 'Z';
    return iso;
}

}  // namespace KelmorToolSet
