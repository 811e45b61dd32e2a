#pragma once
// A port's row fitted to a terminal's width: never wider, the name shortened from its start
// so that rows of similar port names stay apart, the state in fewer words when it must, and
// the figures that do not fit left out.
#include <cstddef>
#include <string>
#include <vector>

#include "ProgressView.h"

namespace upgradectl {

// Columns `text` takes (UTF-8: one column per character).
std::size_t DisplayWidth(const std::string& text);
// `text` in at most `width` columns, its end replaced by "…" when cut.
std::string FitText(const std::string& text, std::size_t width);
// `text` in at most `width` columns, its start replaced by "…" when cut: "…-port3".
std::string FitTail(const std::string& text, std::size_t width);
// `text` broken into lines of at most `width` columns, at blanks where it can.
std::vector<std::string> WrapText(const std::string& text, std::size_t width);

// The column of names for these ports in a row of `width` columns.
std::size_t NameColumn(const std::vector<PortView>& ports, std::size_t width);
// One row, at most `width` columns (no colour).
std::string LayoutRow(const PortView& port, std::size_t width, std::size_t nameColumn);

}  // namespace upgradectl
