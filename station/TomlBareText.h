#pragma once

#include <optional>
#include <string_view>

namespace KelmorToolSet {

// Where in a TOML document a character that TOML never allows there sits: outside quotes and
// comments only ASCII may stand. The job reader refuses such a document itself, before the TOML
// parser sees it, because the parser's whitespace test is undefined for many such characters.
struct TomlTextPlace {
    int line = 1;    // from 1, as the parser counts
    int column = 1;  // from 1, in characters
};

// The first non-ASCII character outside strings and comments, if any. A byte-order mark at the
// very start is allowed; bytes that are not UTF-8 are left for the parser to refuse.
std::optional<TomlTextPlace> FirstNonAsciiOutsideQuotes(std::string_view toml);

}  // namespace KelmorToolSet
