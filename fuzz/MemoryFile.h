#pragma once
// A regular file that lives in memory, for the readers that only take a path: each input is
// written into it and the reader opens it by name like any file on disk. One per target, on
// the fuzzing thread.
#include <cstddef>
#include <string>

namespace fuzzing {

class MemoryFile {
public:
    MemoryFile();  // aborts when the system gives no memory file
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the whole content.
    void Fill(const void* bytes, std::size_t size);
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace fuzzing
