#include "ByteBuffer.h"

#include <filesystem>
#include <fstream>

namespace KelmorToolSet {

bool ReadWholeFile(const std::string& path, ByteBuffer& out)
{
    // Only regular files: a directory opens as a stream on some systems, and a FIFO or a
    // device would block or never end.
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::u8path(path), error);
    if (error || !std::filesystem::is_regular_file(status))
        return false;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        return false;
    // Images reach many MiB and are read on every add: size the buffer once, read in one go,
    // then take whatever a file that grew meanwhile still holds.
    ByteBuffer content;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (in && size > 0) {
        content.resize(static_cast<std::size_t>(size));
        in.read(&content[0], size);
        content.resize(static_cast<std::size_t>(in.gcount()));
    }
    in.clear(in.rdstate() & std::ios::badbit);
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        content.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return false;
    out.swap(content);
    return true;
}

}  // namespace KelmorToolSet
