#pragma once
// Names taken from a chosen path. Paths use '/' as separator.
#include <string>

namespace KelmorToolSet {

// The part after the last '/', or the whole path when it has none.
std::string FileNameOf(const std::string& path);

// The .rs232 file written next to a packaged file: the file name's last extension replaced
// by ".rs232" ("/a/a.b.ddf" gives "/a/a.b.rs232"), or ".rs232" appended to a name without
// a '.' ("/a.b/myddf" gives "/a.b/myddf.rs232": a '.' in a folder name never counts).
std::string Rs232OutputPath(const std::string& chosenPath);

}  // namespace KelmorToolSet
