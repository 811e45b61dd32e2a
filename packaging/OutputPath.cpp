#include "OutputPath.h"

namespace KelmorToolSet {

namespace {

std::size_t FileNameStart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string FileNameOf(const std::string& path)
{
    return path.substr(FileNameStart(path));
}

std::string Rs232OutputPath(const std::string& chosenPath)
{
    // Cutting at a '.' in a folder name would write beside that folder under a made-up name.
    const std::size_t dot = chosenPath.rfind('.');
    const bool dotInName = dot != std::string::npos && dot >= FileNameStart(chosenPath);
    return (dotInName ? chosenPath.substr(0, dot) : chosenPath) + ".rs232";
}

}  // namespace KelmorToolSet
