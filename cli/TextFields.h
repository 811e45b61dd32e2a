#pragma once
// How upgradectl prints header texts: fixed-width fields lose their NUL padding, and bytes
// that would upset a terminal are shown escaped.
#include <string>

namespace upgradectl {

// The text without its trailing NUL padding.
std::string TrimPadding(const std::string& field);
// Control and non-ASCII bytes as \xNN, so a hostile file cannot drive the terminal.
std::string Printable(const std::string& text);

}  // namespace upgradectl
