/*
 * Fits text into terminal columns, counting one column per UTF-8 character by skipping
 * continuation bytes. LayoutRow builds a row from the left: name, bar and percentage, then the
 * state in the room left, then the extras that fit whole. NameColumn gives one width for a set of
 * ports, and passing it to each LayoutRow call keeps their bars aligned. Text is expected to be
 * valid UTF-8.
 */
#include "RowLayout.h"

#include <algorithm>

#include "TextFields.h"

namespace upgradectl {

namespace {

// Three bytes but one column, which is why the cutting functions keep `width - 1` characters.
const std::string kEllipsis = "\xE2\x80\xA6";
constexpr std::size_t kLongestNameColumn = 24;

// True for bytes of the form 10xxxxxx, which follow the first byte of a longer character.
bool Continues(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte where the character after the first `columns` characters begins.
std::size_t ByteAfter(const std::string& text, std::size_t columns)
{
    // For "aéb" and 2 columns the result is 3, the byte of "b", because "é" takes two bytes. Text
    // with no more than `columns` characters gives its size.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (Continues(text[at]))
            continue;
        if (seen++ == columns)
            break;
    }
    return at;
}

std::size_t BarWidth(std::size_t width)
{
    return width >= 100 ? 30 : width >= 70 ? 20 : 10;
}

std::string Bar(unsigned percent, std::size_t width)
{
    // Capped at 100 so that `width - filled` cannot wrap below zero; 45 percent of 20 fills 9.
    const std::size_t filled = std::min<std::size_t>(percent, 100) * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
}

std::string Padded(const std::string& text, std::size_t width)
{
    const std::size_t shown = DisplayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string PercentText(unsigned percent)
{
    const std::string digits = std::to_string(std::min(percent, 100u));
    // Padded to three digits, so the text is four columns wide for any value: 7 gives "  7%".
    return std::string(3 - std::min<std::size_t>(3, digits.size()), ' ') + digits + "%";
}

// The state in as many words as the room allows.
std::string FittedState(const PortView& port, std::size_t room)
{
    if (DisplayWidth(port.state) <= room)
        return port.state;
    const std::string& fewer = port.shortState.empty() ? port.state : port.shortState;
    return FitText(fewer, room);
}

}  // namespace

std::size_t DisplayWidth(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !Continues(c); }));
}

std::string FitText(const std::string& text, std::size_t width)
{
    if (DisplayWidth(text) <= width)
        return text;
    if (width == 0)
        return std::string();
    // "COM12345" in 5 columns becomes "COM1…".
    return text.substr(0, ByteAfter(text, width - 1)) + kEllipsis;
}

std::string FitTail(const std::string& text, std::size_t width)
{
    const std::size_t shown = DisplayWidth(text);
    if (shown <= width)
        return text;
    if (width == 0)
        return std::string();
    // Skips all but the last `width - 1` characters: "COM12345" in 5 columns becomes "…2345".
    return kEllipsis + text.substr(ByteAfter(text, shown - (width - 1)));
}

std::vector<std::string> WrapText(const std::string& text, std::size_t width)
{
    std::vector<std::string> lines;
    std::string rest = text;
    // A width of 0 returns the text as one line; the loop could never shorten it.
    while (width > 0 && DisplayWidth(rest) > width) {
        const std::size_t limit = ByteAfter(rest, width);
        // The search includes the character just past the line, so "abcde fgh" at width 5 breaks
        // into "abcde" and "fgh". A blank at the very start does not count, as it would give an
        // empty line.
        std::size_t cut = rest.rfind(' ', limit);
        const bool atBlank = cut != std::string::npos && cut > 0;
        if (!atBlank)
            cut = limit;  // one long word: broken where the line ends
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, atBlank ? cut + 1 : cut);
    }
    lines.push_back(rest);
    return lines;
}

std::size_t NameColumn(const std::vector<PortView>& ports, std::size_t width)
{
    std::size_t longest = 4;
    for (const PortView& port : ports)
        longest = std::max(longest, DisplayWidth(ShownName(port)));
    // A fifth of the row, but at least 6 and at most kLongestNameColumn: 80 columns allow 16.
    return std::min({longest, kLongestNameColumn, std::max<std::size_t>(width / 5, 6)});
}

std::string LayoutRow(const PortView& port, std::size_t width, std::size_t nameColumn)
{
    std::string row = Padded(FitTail(Printable(ShownName(port)), nameColumn), nameColumn) + " " +
                      Bar(port.percent, BarWidth(width)) + " " + PercentText(port.percent);
    // Returning here also keeps the subtraction below from wrapping when the row is too wide.
    if (DisplayWidth(row) >= width)
        return FitText(row, width);
    const std::size_t room = width - DisplayWidth(row);
    // Two columns go to the gap, so at least one must remain for the state.
    if (room > 2)
        row += "  " + FittedState(port, room - 2);
    // What else the room takes, the most useful first; what does not fit whole is left out.
    const std::vector<std::string> extras = {
        port.timeLeft,
        port.unitId.empty() ? std::string() : "unit " + Printable(port.unitId),
        port.waitingCode.empty() ? std::string() : "next " + Printable(port.waitingCode),
        port.rate,
        port.counts,
    };
    // An extra that is too long is skipped, and a shorter one after it may still fit.
    for (const std::string& extra : extras)
        if (!extra.empty() && DisplayWidth(row) + 2 + DisplayWidth(extra) <= width)
            row += "  " + extra;
    return row;
}

}  // namespace upgradectl
