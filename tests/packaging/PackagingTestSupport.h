#pragma once
// Helpers shared by the packaging tests: files in a temporary program directory, stand-in
// converters, and reading back what the packaging wrote.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

#include "packaging/PackagingOptions.h"
#include "support/TempDir.h"
#include "upgradefile/BigEndian.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/Rs232Header.h"

namespace packagingtest {

// No pauses: these tests check what is written, not how long the file system needs.
inline KelmorToolSet::PackagingOptions FastOptions()
{
    KelmorToolSet::PackagingOptions options;
    options.copyPause = std::chrono::milliseconds(0);
    return options;
}

inline bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `size` bytes of every value, NUL and 0xFF included, differing with `seed`.
inline std::string Bytes(std::size_t size, unsigned seed = 1)
{
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

// A header text field without its NUL padding.
inline std::string Text(const std::string& field)
{
    const std::size_t end = field.find_last_not_of('\0');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

// Writes an executable script `name` into `dir`.
inline std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.Write(name, body);
    if (chmod(path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + path + " executable");
    return path;
}

// The converter the tests stand in for: it insists on being started as the tool starts it
// (two arguments, in the program directory, all three standard streams on the null device,
// no descriptor of the tool's inherited) and "converts" key.bin by prefixing it.
constexpr int kLeakCheckFd = 57;
const char kGoodConverter[] =
    "#!/bin/sh\n"
    "[ \"$#\" -eq 2 ] && [ \"$1\" = key.bin ] && [ \"$2\" = -f ] || exit 3\n"
    "for fd in 0 1 2; do [ \"$(readlink /proc/$$/fd/$fd)\" = /dev/null ] || exit 4; done\n"
    "[ -e /proc/$$/fd/57 ] && exit 5\n"  // 57: kLeakCheckFd
    "{ printf 'B2:'; cat key.bin; } > block2.txt\n";
const char kConvertedPrefix[] = "B2:";

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        const char* old = getenv(name);
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool hadOld_ = false;
    std::string old_;
};

// The 78 header bytes an "Extend" file with these texts and this payload must start with,
// built here byte by byte rather than through the file layer's writer.
inline std::string ExpectedExtendHeader(const std::string& manuDes, const std::string& machineDes,
                                        const std::string& flashWord, const std::string& reserved,
                                        const std::string& payload)
{
    auto padded = [](std::string text, std::size_t width) {
        text.resize(width, '\0');
        return text;
    };
    std::string header = padded("DLINFO", 10) + padded(manuDes, 7) + padded(machineDes, 16) +
                         padded("00000000102", 11) + std::string(1, '\0') + padded(flashWord, 12) +
                         padded("001", 3) + std::string(1, '\0') + std::string(1, '\0') /* Extend */;
    KelmorToolSet::AppendBigEndian32(header, static_cast<uint32_t>(payload.size()));
    KelmorToolSet::AppendBigEndian32(header, KelmorToolSet::Crc32(payload.data(), payload.size()));
    return header + padded(reserved, 8);
}

}  // namespace packagingtest
