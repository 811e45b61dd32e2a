/*
 * Keeps one anonymous memory file that Fill loads with each input and that can be opened by path.
 * The path names this process's descriptor, so it works only while the object lives.
 */
#include "MemoryFile.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

MemoryFile::MemoryFile()
{
    fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    // Opening this name opens the memory file anew, at offset 0, as a regular file.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile()
{
    close(fd_);
}

void MemoryFile::Fill(const void* bytes, std::size_t size)
{
    const auto* next = static_cast<const char*>(bytes);
    // Emptied first, so that a shorter input leaves no tail of the previous one.
    if (ftruncate(fd_, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    off_t at = 0;
    while (size > 0) {
        const ssize_t written = pwrite(fd_, next, size, at);
        // Zero counts as failure too, as the loop would otherwise never end.
        if (written <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        next += written;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace fuzzing
