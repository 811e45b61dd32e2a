#pragma once
// A cursor over the bytes of a serialization text archive that reads its tokens the way the
// library's text archive does: a number skips white space, then takes an optional sign and its
// digits; a string is a length, exactly one separator character, then that many raw bytes.
// A token that is missing, malformed, outside its range, or longer than what remains throws
// boost::archive::archive_exception input_stream_error (a PackageError, whose reason names
// the byte: "truncated at byte N", "damaged at byte N (...)"). Nothing is allocated beyond
// the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace KelmorToolSet {

class TextArchiveReader {
public:
    // The reader borrows `bytes`; they must outlive it.
    explicit TextArchiveReader(std::string_view bytes) : bytes_(bytes) {}

    // An unsigned number no greater than `max` ("-" is refused, not wrapped round).
    uint64_t ReadUnsigned(uint64_t max);
    // A signed number within [min, max]; min <= 0 <= max.
    int64_t ReadSigned(int64_t min, int64_t max);
    // A bool as the library writes it: 0 or 1.
    bool ReadBool();
    std::string ReadString();
    // Reads a string token and says whether it is `expected`. A token whose length or bytes
    // differ is no error here; only a missing length throws.
    bool MatchString(std::string_view expected);
    // True when nothing but white space is left.
    bool AtEnd();
    std::size_t Remaining() const { return bytes_.size() - pos_; }
    // Where the next token starts, counted from 0.
    std::size_t Position() const { return pos_; }

private:
    // Throws input_stream_error: truncated when the bytes ran out, else damaged here.
    [[noreturn]] void Malformed(const std::string& expected) const;
    void SkipWhiteSpace();
    // The digits of a number after its sign; throws when there are none or they exceed `max`.
    uint64_t ReadMagnitude(uint64_t max);
    // Takes the one character that separates a string's length from its bytes.
    bool SkipSeparator();

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace KelmorToolSet
