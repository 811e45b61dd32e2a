#include "ByteBuffer.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace KelmorToolSet {

namespace {

// The system's words for an error, the common ones as a person would say them.
std::string ErrorWords(int error, const char* otherwise)
{
    if (error == 0)
        return otherwise;
    const std::error_condition condition = std::generic_category().default_error_condition(error);
    if (condition == std::errc::no_such_file_or_directory || condition == std::errc::not_a_directory)
        return "no such file";
    if (condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted)
        return "permission denied";
    if (condition == std::errc::is_a_directory)
        return "a folder, not a file";
    std::string words = std::generic_category().message(error);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' && (words.size() < 2 || words[1] < 'A' || words[1] > 'Z'))
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

// Why a path is no regular file to read; empty when it is one.
std::string NotARegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return "no such file";
    if (error)
        return ErrorWords(error.value(), "cannot be opened");
    if (std::filesystem::is_directory(status))
        return "a folder, not a file";
    if (!std::filesystem::is_regular_file(status))
        return "not a regular file (a device or a pipe)";
    return {};
}

}  // namespace

bool ReadWholeFile(const std::string& path, ByteBuffer& out)
{
    std::string why;
    return ReadWholeFile(path, out, why);
}

bool ReadWholeFile(const std::string& path, ByteBuffer& out, std::string& why)
{
    // Only regular files: a directory opens as a stream on some systems, and a FIFO or a
    // device would block or never end.
    why = NotARegularFile(std::filesystem::u8path(path));
    if (!why.empty())
        return false;
    errno = 0;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        why = ErrorWords(errno, "cannot be opened");
        return false;
    }
    errno = 0;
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
    if (in.bad()) {
        why = "cannot be read (" + ErrorWords(errno, "read error") + ")";
        return false;
    }
    out.swap(content);
    return true;
}

}  // namespace KelmorToolSet
