/*
 * Works out port numbers from names and uses them to sort ports and to choose the name a COM port
 * is opened under. PortNumber is the centre: it reads the digits right after "COM" in a COM name
 * and the digits at the end of other names.
 */
#include "PortNames.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace KelmorToolSet {

namespace {

constexpr std::size_t kComPrefixLength = 3;

bool IsDigit(char c)
{
    // A plain char may be negative, which isdigit doesn't accept, hence the cast.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

uint32_t DecimalValue(const std::string& digits)
{
    uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the value fits 32 bits before the next multiplication and
        // the 64-bit sum can't overflow, however long the name.
        if (value > std::numeric_limits<uint32_t>::max())
            return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

std::string LeadingDigits(const std::string& text, std::size_t from)
{
    std::size_t end = from;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return text.substr(from, end - from);
}

std::string TrailingDigits(const std::string& text)
{
    std::size_t begin = text.size();
    while (begin > 0 && IsDigit(text[begin - 1]))
        --begin;
    return text.substr(begin);
}

}  // namespace

bool IsComName(const std::string& name)
{
    if (name.size() <= kComPrefixLength || !IsDigit(name[kComPrefixLength]))
        return false;
    for (std::size_t i = 0; i < kComPrefixLength; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return false;
    return true;
}

uint32_t PortNumber(const std::string& name)
{
    if (IsComName(name))
        return DecimalValue(LeadingDigits(name, kComPrefixLength));
    return DecimalValue(TrailingDigits(name));
}

void SortPortNames(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const uint32_t numberA = PortNumber(a);
        const uint32_t numberB = PortNumber(b);
        // ttyS2 comes before ttyS10; ttyS0 and ttyUSB0 tie at 0 and go by name.
        return numberA != numberB ? numberA < numberB : a < b;
    });
}

std::string ComOpenName(const std::string& name)
{
    if (IsComName(name) && PortNumber(name) > 9)
        return "\\\\.\\" + name;
    return name;
}

std::vector<std::string> SplitPortList(const std::string& list)
{
    std::vector<std::string> paths;
    std::size_t begin = 0;
    // For "a,,b" begin goes 0, 2, 3 and then 5, past the size of 4, which ends the loop with "a"
    // and "b" kept.
    while (begin <= list.size()) {
        std::size_t end = list.find(',', begin);
        if (end == std::string::npos)
            end = list.size();
        if (end > begin)
            paths.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return paths;
}

}  // namespace KelmorToolSet
