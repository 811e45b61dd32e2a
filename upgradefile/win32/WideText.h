#pragma once
// Windows takes text as UTF-16; inside the program every text is UTF-8. The one conversion
// each way, shared by every layer's Windows files.
#include <string>

namespace KelmorToolSet {
namespace win32 {

// Invalid UTF-8 becomes U+FFFD rather than failing: a name is still shown, if imperfectly.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

}  // namespace win32
}  // namespace KelmorToolSet
