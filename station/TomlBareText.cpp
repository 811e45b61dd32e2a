#include "TomlBareText.h"

#include <cstddef>
#include <string>

namespace KelmorToolSet {

namespace {

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsNonAscii(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

class TomlScanner {
public:
    explicit TomlScanner(std::string_view text) : text_(text)
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            at_ = 3;
    }

    std::optional<TomlTextPlace> FirstNonAsciiOutside()
    {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '#')
                SkipComment();
            else if (c == '"' || c == '\'')
                SkipString(c);
            else if (IsNonAscii(c))
                return place_;
            else
                Step();
        }
        return std::nullopt;
    }

private:
    // One character forward (all of a UTF-8 sequence), keeping line and column.
    void Step()
    {
        const char c = text_[at_++];
        while (at_ < text_.size() && IsContinuationByte(text_[at_]))
            ++at_;
        if (c == '\n') {
            ++place_.line;
            place_.column = 1;
        } else {
            ++place_.column;
        }
    }

    bool StartsHere(std::string_view what) const { return text_.substr(at_, what.size()) == what; }

    std::size_t QuotesHere(char quote) const
    {
        std::size_t count = 0;
        while (at_ + count < text_.size() && text_[at_ + count] == quote)
            ++count;
        return count;
    }

    void SkipComment()
    {
        while (at_ < text_.size() && text_[at_] != '\n')
            Step();
    }

    void SkipString(char quote)
    {
        const std::string triple(3, quote);
        if (StartsHere(triple)) {
            for (int i = 0; i < 3; ++i)
                Step();
            SkipBody(quote, true);
        } else {
            Step();
            SkipBody(quote, false);
        }
    }

    // Up to the closing quote(s); a single-line string also ends at the line's end, where the
    // parser will refuse it. In a basic string a backslash hides the character after it. A
    // multi-line string ends at a run of three or more of its quotes (the extra ones are its own).
    void SkipBody(char quote, bool multiLine)
    {
        const bool escapes = quote == '"';
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (escapes && c == '\\') {
                Step();
                if (at_ < text_.size())
                    Step();
            } else if (c == quote) {
                const std::size_t run = multiLine ? QuotesHere(quote) : 1;
                for (std::size_t i = 0; i < run; ++i)
                    Step();
                if (!multiLine || run >= 3)
                    return;
            } else if (c == '\n' && !multiLine) {
                return;
            } else {
                Step();
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    TomlTextPlace place_;
};

}  // namespace

std::optional<TomlTextPlace> FirstNonAsciiOutsideQuotes(std::string_view toml)
{
    return TomlScanner(toml).FirstNonAsciiOutside();
}

}  // namespace KelmorToolSet
