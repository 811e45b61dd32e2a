#pragma once
// The I/O-failure kind of the file layer. The standard library's ios_base::failure appends
// its error category to what() (": iostream error"); the operator must read exactly the
// message we give, so what() returns it unchanged.
#include <ios>
#include <string>

namespace KelmorToolSet {

class FileFailure : public std::ios_base::failure {
public:
    explicit FileFailure(const std::string& message) : std::ios_base::failure(message), message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The texts the file layer throws.
extern const char* const kCannotOpenFile;      // "error: Cannot Open File"
extern const char* const kCannotWriteFileGbk;  // the GBK bytes of the save failure
extern const char* const kArgumentLength;      // "error argument length"
extern const char* const kArgumentDataType;    // "error argument DataType"
extern const char* const kFileHasBeenAdded;    // "File has been added"
extern const char* const kInvalidRs232File;    // "Invalid Rs232 File"

}  // namespace KelmorToolSet
