#include "NaturalOrder.h"

namespace KelmorToolSet {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits from `pos` on, leading zeros passed over: [begin, end).
void DigitRun(const std::string& text, std::size_t pos, std::size_t& begin, std::size_t& end)
{
    end = pos;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    begin = pos;
    while (begin + 1 < end && text[begin] == '0')
        ++begin;
}

// <0, 0, >0 as the runs' values compare: the longer run (without leading zeros) is bigger.
int CompareRuns(const std::string& a, std::size_t ab, std::size_t ae, const std::string& b, std::size_t bb,
                std::size_t be)
{
    if (ae - ab != be - bb)
        return ae - ab < be - bb ? -1 : 1;
    return a.compare(ab, ae - ab, b, bb, be - bb);
}

}  // namespace

bool NaturallyBefore(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ab, ae, bb, be;
            DigitRun(a, i, ab, ae);
            DigitRun(b, j, bb, be);
            if (const int order = CompareRuns(a, ab, ae, b, bb, be))
                return order < 0;
            i = ae;
            j = be;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;  // equal by value ("slot 01", "slot 1"): still one order
}

}  // namespace KelmorToolSet
