#include "TomlAsciiText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace KelmorToolSet {

namespace {

bool IsNonAscii(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// The code point of the UTF-8 sequence at `at` and its length; 0 for bytes that are not one.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string Escape(char32_t code)
{
    char text[12];
    if (code <= 0xFFFF)
        std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(code));
    else
        std::snprintf(text, sizeof text, "\\U%08X", static_cast<unsigned>(code));
    return text;
}

class AsciiWriter {
public:
    explicit AsciiWriter(std::string_view text) : in_(text)
    {
        if (in_.substr(0, 3) == "\xEF\xBB\xBF")
            at_ = 3;
    }

    TomlAsciiText Write()
    {
        while (at_ < in_.size() && !result_.refused) {
            const char c = in_[at_];
            if (c == '#')
                Comment();
            else if (c == '"' || c == '\'')
                String(c);
            else if (IsNonAscii(c))
                Refuse("a character other than ASCII outside quotes and comments");
            else
                Keep();
        }
        if (result_.refused)
            result_.text.clear();
        return std::move(result_);
    }

private:
    // One ASCII character across as it is.
    void Keep()
    {
        const char c = in_[at_++];
        out().push_back(c);
        if (c == '\n') {
            ++place_.line;
            place_.column = 1;
        } else {
            ++place_.column;
        }
    }

    // One character other than ASCII, written as `as` gives it; false (refused) when its bytes
    // are not UTF-8.
    template <typename Writer>
    bool Convert(Writer as)
    {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(in_, at_, code);
        if (length == 0) {
            Refuse("bytes that are not UTF-8");
            return false;
        }
        const std::string written = as(code);
        out() += written;
        at_ += length;
        place_.column += static_cast<int>(written.size());
        return true;
    }

    void Refuse(const char* why)
    {
        result_.refused = place_;
        result_.why = why;
    }

    std::string& out() { return result_.text; }

    bool StartsHere(std::string_view what) const { return in_.substr(at_, what.size()) == what; }

    std::size_t QuotesHere(char quote) const
    {
        std::size_t count = 0;
        while (at_ + count < in_.size() && in_[at_ + count] == quote)
            ++count;
        return count;
    }

    void Comment()
    {
        while (at_ < in_.size() && in_[at_] != '\n' && !result_.refused) {
            if (IsNonAscii(in_[at_]))
                Convert([](char32_t) { return std::string("?"); });
            else
                Keep();
        }
    }

    // Where the string that starts here ends (just past its closing quotes), reading it as
    // the parser will: a single-line string also ends at the line's end, where the parser will
    // refuse it; in a basic string a backslash hides the character after it; a multi-line
    // string ends at a run of three or more of its quotes, the extra ones its own.
    std::size_t EndOfString(char quote, bool multiLine, bool& closed) const
    {
        closed = true;
        std::size_t at = at_ + (multiLine ? 3 : 1);
        while (at < in_.size()) {
            const char c = in_[at];
            if (quote == '"' && c == '\\') {
                at += 2;
            } else if (c == quote) {
                std::size_t run = 1;
                while (multiLine && at + run < in_.size() && in_[at + run] == quote)
                    ++run;
                at += run;
                if (!multiLine || run >= 3)
                    return at;
            } else if (c == '\n' && !multiLine) {
                break;
            } else {
                ++at;
            }
        }
        closed = false;
        return std::min(at, in_.size());
    }

    bool HoldsNonAscii(std::size_t end) const
    {
        for (std::size_t i = at_; i < end; ++i)
            if (IsNonAscii(in_[i]))
                return true;
        return false;
    }

    void String(char quote)
    {
        const bool multiLine = StartsHere(std::string(3, quote));
        bool closed = false;
        const std::size_t end = EndOfString(quote, multiLine, closed);
        if (quote == '\'' && HoldsNonAscii(end)) {
            LiteralAsBasic(multiLine, end, closed);
            return;
        }
        const bool basic = quote == '"';
        while (at_ < end && !result_.refused) {
            const char c = in_[at_];
            if (basic && c == '\\' && at_ + 1 < end) {
                if (IsNonAscii(in_[at_ + 1])) {
                    Refuse("a backslash before a character other than ASCII");
                    return;
                }
                Keep();
                Keep();
            } else if (IsNonAscii(c)) {
                Convert(Escape);
            } else {
                Keep();
            }
        }
    }

    // '…' as "…" and '''…''' as """…""": the same text, with what a basic string reads
    // otherwise escaped. The closing run of a multi-line string keeps its extra quotes as text.
    void LiteralAsBasic(bool multiLine, std::size_t end, bool closed)
    {
        const std::size_t quotes = multiLine ? 3 : 1;
        const std::size_t bodyEnd = end - (closed ? quotes : 0);
        const auto quoteMarks = [&] {
            out().append(quotes, '"');
            place_.column += static_cast<int>(quotes);
        };
        quoteMarks();
        at_ += quotes;
        while (at_ < bodyEnd && !result_.refused) {
            const char c = in_[at_];
            if (IsNonAscii(c)) {
                Convert(Escape);
            } else if (c == '\\' || c == '"') {
                out().push_back('\\');
                ++place_.column;
                Keep();
            } else {
                Keep();
            }
        }
        if (closed && !result_.refused) {
            quoteMarks();
            at_ += quotes;
        }
    }

    std::string_view in_;
    std::size_t at_ = 0;
    TomlTextPlace place_;
    TomlAsciiText result_;
};

}  // namespace

TomlAsciiText AsciiToml(std::string_view toml)
{
    return AsciiWriter(toml).Write();
}

}  // namespace KelmorToolSet
