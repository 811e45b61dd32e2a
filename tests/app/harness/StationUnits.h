#pragma once
// Receivers put on a station's port one after another, as an operator swaps units.
#include <chrono>
#include <string>
#include <vector>

namespace windowtest {

// Longer than the quiet time after which a station arms a line again (about 6 s), with room
// for a loaded machine: the operator takes a unit off and puts the next one on.
constexpr auto kQuietGap = std::chrono::seconds(12);

// Units one after another on `fd` (true: it reports failure), kQuietGap between them; with a
// `serialPrefix` each greets with "Serial: " and the prefix and its number. True when each saw
// a correct upgrade of `image`. A program that is gone ends the units within two minutes.
bool RunUnits(int fd, const std::string& image, const std::vector<bool>& failing, const std::string& serialPrefix = "");

}  // namespace windowtest
