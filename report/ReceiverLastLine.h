#pragma once
// Why a unit failed, in one line: the last non-empty line the receiver printed before its
// status. Every reader of attempt rows (local store, central table) shortens the receiver's
// text the same way, so their reports agree.
#include <string>
#include <string_view>

namespace KelmorToolSet {

// Lines end at '\r' or '\n' (either, or both); blanks at both ends of a line are trimmed.
// Empty when the text holds no line with anything but blanks.
std::string ReceiverLastLine(std::string_view receiverText);

}  // namespace KelmorToolSet
