#pragma once
// Text as PostgreSQL takes it. The local store keeps what a receiver printed byte for byte;
// the central database refuses invalid UTF-8 and NUL bytes, and one such row would stop
// everything behind it.
#include <string>

namespace KelmorToolSet {

// `text` with every invalid UTF-8 sequence replaced by U+FFFD and NUL bytes left out.
std::string ValidUtf8(const std::string& text);

}  // namespace KelmorToolSet
