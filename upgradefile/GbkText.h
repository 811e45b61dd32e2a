#pragma once
// The file layer's one GBK text (the save failure) is shown to people as UTF-8. The one
// conversion of that encoding, shared by every front end; each platform supplies it in a
// file of its own (posix/GbkText.cpp).
#include <string>

namespace KelmorToolSet {

// `gbk` converted to UTF-8; false (and `utf8` untouched) when it is not valid GBK or the
// system cannot convert.
bool GbkToUtf8(const std::string& gbk, std::string& utf8);

}  // namespace KelmorToolSet
