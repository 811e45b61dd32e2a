#pragma once
// A fresh temporary directory for one test, removed with everything in it afterwards.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

class TempDir {
public:
    // In the system's temporary folder (TMPDIR, or /tmp; the user's Temp folder on Windows).
    // create_directory fails on an existing name, so two tests never share a folder.
    TempDir()
    {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        std::mt19937_64 random(std::random_device{}() ^
                               static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 100 && !error; ++attempt) {
            char name[48];
            std::snprintf(name, sizeof name, "upgradetool-test-%016llx", static_cast<unsigned long long>(random()));
            if (fs::create_directory(base / name, error)) {
                path_ = (base / name).string();
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary directory");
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
