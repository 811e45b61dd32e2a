#pragma once
// A program on Windows gets one command line, which its C runtime splits back into
// arguments (backslashes count only before a quote). Building that line is the one place
// an argument could turn into two; nothing passes through cmd.exe.
#include <string>
#include <vector>

namespace KelmorToolSet {
namespace win32 {

// `argument` as the runtime will read it back unchanged: bare when it has no blank, tab or
// quote and is not empty, else quoted with its backslashes doubled where they precede a quote.
std::wstring QuoteArgument(const std::wstring& argument);
// The UTF-8 arguments quoted and joined by blanks.
std::wstring CommandLine(const std::vector<std::string>& arguments);

}  // namespace win32
}  // namespace KelmorToolSet
