/*
 * Sorts a chosen path by its last component, trying the exact names before the suffix.
 */
#include "PackagingKind.h"

#include "OutputPath.h"

namespace KelmorToolSet {

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test comes first: for a shorter text the subtraction would wrap and compare() would
    // throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

PackagingKind PackagingFor(const std::string& chosenPath)
{
    const std::string name = FileNameOf(chosenPath);
    if (name == "key.bin")
        return PackagingKind::Key;
    if (name == "logo.bin")
        return PackagingKind::Logo;
    if (EndsWith(name, "ddf"))
        return PackagingKind::Ddf;
    return PackagingKind::None;
}

}  // namespace KelmorToolSet
