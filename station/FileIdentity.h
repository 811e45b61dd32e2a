#pragma once
// Which state of a file on disk a name leads to, told without reading the file: which file it
// is (device and inode; on Windows the volume and the file index), its size, and when its
// contents and its metadata last changed. A file swapped for another through a symbolic link
// or a rename is another file; one written in place has a new change time, even when its size
// and modification time were put back. Each platform answers in a file of its own
// (posix/FileIdentity.cpp, win32/FileIdentity.cpp), chosen by the build.
#include <cstdint>
#include <string>

namespace KelmorToolSet {

struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    int64_t size = -1;         // -1: the name leads to no file that can be looked at
    // When the contents, and the file in any way (contents, name, mode), last changed, in the
    // platform's own units: compared, never shown.
    int64_t modified = 0;
    int64_t changed = 0;

    bool operator==(const FileIdentity& other) const
    {
        return volume == other.volume && file == other.file && size == other.size &&
               modified == other.modified && changed == other.changed;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The file `path` names now, symbolic links followed; size -1 when there is none to look at.
FileIdentity IdentityOf(const std::string& path);

}  // namespace KelmorToolSet
