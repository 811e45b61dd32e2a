#include "ReceiverLastLine.h"

namespace KelmorToolSet {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

bool EndsLine(char c)
{
    return c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view line)
{
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

}  // namespace

std::string ReceiverLastLine(std::string_view receiverText)
{
    // Walk back from the end: the answer is usually in the last few bytes of a long text.
    size_t end = receiverText.size();
    while (end > 0) {
        size_t begin = end;
        while (begin > 0 && !EndsLine(receiverText[begin - 1]))
            --begin;
        std::string_view line = Trimmed(receiverText.substr(begin, end - begin));
        if (!line.empty())
            return std::string(line);
        end = begin > 0 ? begin - 1 : 0;
    }
    return {};
}

}  // namespace KelmorToolSet
