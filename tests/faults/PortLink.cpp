#include "PortLink.h"

#include <filesystem>

namespace faulttest {

PortLink::PortLink(const std::string& device) : path_(dir_.Path("ttyUPGRADE0"))
{
    PointAt(device);
}

void PortLink::PointAt(const std::string& device)
{
    // A new link renamed over the old one: the name never goes missing in between.
    const std::string next = dir_.Path("next");
    std::filesystem::remove(next);
    std::filesystem::create_symlink(device, next);
    std::filesystem::rename(next, path_);
}

}  // namespace faulttest
