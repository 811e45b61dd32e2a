#pragma once
// Which packaging a chosen file needs, decided by its file name alone.
#include <string>

namespace KelmorToolSet {

enum class PackagingKind { None, Key, Logo, Ddf };

// Exactly "key.bin", else exactly "logo.bin", else a name ending in "ddf"; case counts,
// so "Key.bin" needs none. The name is the text after the last '/'.
PackagingKind PackagingFor(const std::string& chosenPath);

}  // namespace KelmorToolSet
