#pragma once
// A fresh temporary directory for one test, removed with everything in it afterwards.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/upgradetool-test-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary directory");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` to `name` in the directory and returns its full path.
    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::string full = Path(name);
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + full);
        return full;
    }

private:
    std::string path_;
};
