#pragma once
// SHA-256 (FIPS 180-4), so a record can name the exact file that was sent. Our own because
// the hash must come out the same on every platform the tool is built for, with no crypto
// library to carry along.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace KelmorToolSet {

class Sha256 {
public:
    Sha256();
    // Adds bytes; may be called any number of times before Final().
    void Update(const void* data, std::size_t size);
    // The digest of everything added. The object is spent afterwards: call Reset() to reuse.
    std::array<uint8_t, 32> Final();
    void Reset();

    // The digest of `size` bytes as 64 lower-case hex digits.
    static std::string Hex(const void* data, std::size_t size);
    // The digest of a file's bytes as 64 lower-case hex digits; empty when it cannot be read.
    static std::string FileHex(const std::string& path);
    static std::string ToHex(const std::array<uint8_t, 32>& digest);

private:
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> state_{};
    std::array<uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    uint64_t totalBytes_ = 0;
};

}  // namespace KelmorToolSet
