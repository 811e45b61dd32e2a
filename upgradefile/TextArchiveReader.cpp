/*
 * Moves one cursor through borrowed bytes and turns the tokens it meets into numbers, bools and
 * strings. Both number readers share one digit loop that guards the range, and strings start with
 * the unsigned reader because their length comes first. The cursor is the only state that changes,
 * so tokens must be asked for in the order they were written.
 */
#include "TextArchiveReader.h"

#include <limits>

#include "PackageError.h"

namespace KelmorToolSet {

namespace {

// White space as the stream's classic locale sees it when it skips before a number.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

void TextArchiveReader::Malformed(const std::string& expected) const
{
    // The expected text is used only when bytes are left; at the end of the input the reason is
    // always truncation.
    const std::string reason = pos_ >= bytes_.size()
                                   ? "truncated at byte " + std::to_string(bytes_.size())
                                   : "damaged at byte " + std::to_string(pos_) + " (" + expected + ")";
    throw PackageError(boost::archive::archive_exception::input_stream_error, reason);
}

void TextArchiveReader::SkipWhiteSpace()
{
    while (pos_ < bytes_.size() && IsWhiteSpace(bytes_[pos_]))
        ++pos_;
}

uint64_t TextArchiveReader::ReadMagnitude(uint64_t max)
{
    if (pos_ >= bytes_.size() || !IsDigit(bytes_[pos_]))
        Malformed("a number was expected");
    const std::size_t start = pos_;
    uint64_t value = 0;
    while (pos_ < bytes_.size() && IsDigit(bytes_[pos_])) {
        const unsigned digit = static_cast<unsigned>(bytes_[pos_] - '0');
        // Tests before multiplying, so the value cannot overflow. With max 255 and 25 read so far,
        // a 5 passes since (255 - 5) / 10 is 25, but a 6 gives 24 and is refused. The first test
        // keeps max - digit from wrapping when max is below 9.
        if (digit > max || value > (max - digit) / 10) {
            // Goes back so that the reason names the number's first digit, not the one that broke
            // the limit.
            pos_ = start;
            Malformed("a number above " + std::to_string(max));
        }
        value = value * 10 + digit;
        ++pos_;
    }
    return value;
}

uint64_t TextArchiveReader::ReadUnsigned(uint64_t max)
{
    SkipWhiteSpace();
    if (pos_ < bytes_.size() && bytes_[pos_] == '+')
        ++pos_;
    return ReadMagnitude(max);
}

int64_t TextArchiveReader::ReadSigned(int64_t min, int64_t max)
{
    SkipWhiteSpace();
    const bool negative = pos_ < bytes_.size() && bytes_[pos_] == '-';
    if (pos_ < bytes_.size() && (negative || bytes_[pos_] == '+'))
        ++pos_;
    if (!negative)
        return static_cast<int64_t>(ReadMagnitude(static_cast<uint64_t>(max)));
    // The magnitude of min, computed without overflowing for the most negative value.
    const uint64_t limit = static_cast<uint64_t>(-(min + 1)) + 1;
    const uint64_t magnitude = ReadMagnitude(limit);
    if (magnitude == 0)
        return 0;
    // Subtracts 1 before the cast and again after it, because the magnitude of the lowest int64_t
    // does not fit the signed type. For 128 this gives -127 - 1 = -128. Zero has returned already,
    // as it would wrap here.
    return -static_cast<int64_t>(magnitude - 1) - 1;
}

bool TextArchiveReader::ReadBool()
{
    return ReadUnsigned(1) == 1;
}

bool TextArchiveReader::SkipSeparator()
{
    if (pos_ >= bytes_.size())
        return false;
    // Whatever the character is, exactly one is taken, so a text that begins with a space keeps
    // it.
    ++pos_;
    return true;
}

std::string TextArchiveReader::ReadString()
{
    const uint64_t length = ReadUnsigned(std::numeric_limits<uint64_t>::max());
    // Bounded by what the file still holds, so a corrupt length can never ask for memory.
    if (!SkipSeparator())
        Malformed("a text was expected");
    if (length > Remaining())
        throw PackageError(boost::archive::archive_exception::input_stream_error,
                           "truncated at byte " + std::to_string(bytes_.size()) + " (a text at byte " +
                               std::to_string(pos_) + " announces " + std::to_string(length) + " bytes)");
    std::string text(bytes_.substr(pos_, static_cast<std::size_t>(length)));
    pos_ += static_cast<std::size_t>(length);
    return text;
}

bool TextArchiveReader::MatchString(std::string_view expected)
{
    const uint64_t length = ReadUnsigned(std::numeric_limits<uint64_t>::max());
    // A false result does not rewind: the cursor stays behind the length or the separator here,
    // and behind the text when only the bytes differ.
    if (length != expected.size() || !SkipSeparator() || Remaining() < expected.size())
        return false;
    const bool same = bytes_.substr(pos_, expected.size()) == expected;
    pos_ += expected.size();
    return same;
}

bool TextArchiveReader::AtEnd()
{
    // Trailing white space is consumed by asking, so Position() may change.
    SkipWhiteSpace();
    return pos_ == bytes_.size();
}

}  // namespace KelmorToolSet
