#pragma once
// A TOML document made all ASCII before the TOML parser sees it, with the same meaning: the
// parser's whitespace test is undefined for many characters other than ASCII, and it tries
// that test wherever its own reading takes it, which is not always where quotes say a
// string stands. So no such character reaches it:
//  - in a comment, each becomes '?' (a comment means nothing);
//  - in a basic string ("…", """…"""), each becomes its escape \uXXXX or \UXXXXXXXX;
//  - a literal string ('…', '''…''') that holds one becomes the basic string of the same
//    text, its backslashes and double quotes escaped;
//  - anywhere else TOML never allows one, and the document is refused with its place.
// Places after an escape on the same line count the escape's characters. A byte-order mark
// at the very start is dropped.
#include <optional>
#include <string>
#include <string_view>

namespace KelmorToolSet {

struct TomlTextPlace {
    int line = 1;    // from 1, as the parser counts
    int column = 1;  // from 1, in characters
};

struct TomlAsciiText {
    std::string text;                  // the document, all ASCII; empty when refused
    std::optional<TomlTextPlace> refused;
    std::string why;                   // why it was refused, in words
};

TomlAsciiText AsciiToml(std::string_view toml);

}  // namespace KelmorToolSet
