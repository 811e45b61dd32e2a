#pragma once
// How upgradectl prints header texts: fixed-width fields lose their NUL padding, and bytes
// that would upset a terminal are shown escaped.
#include <string>

namespace upgradectl {

// The text without its trailing NUL padding.
std::string TrimPadding(const std::string& field);
// Control and non-ASCII bytes as \xNN, so a hostile file cannot drive the terminal.
std::string Printable(const std::string& text);
// A file path the same way, except that backslashes stay: they separate Windows folders.
std::string PrintablePath(const std::string& path);
// An error text of the file layer for the terminal: its GBK save-failure text converted to
// UTF-8, anything else Printable.
std::string MessageText(const std::string& message);

}  // namespace upgradectl
