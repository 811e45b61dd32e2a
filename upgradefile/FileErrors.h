#pragma once
// The failure kinds of the file layer. Each keeps the exact text callers show and test
// (what()), and carries beside it what a person needs to act on: why, in plain words.
#include <ios>
#include <stdexcept>
#include <string>

namespace KelmorToolSet {

// Why a file did not load, without its name ("no such file", "truncated at byte 1234 (...)"),
// and whether that reason is conclusive: the file could not be read at all, or it was
// recognised as the kind being tried (an upgrade file's mark, a package's signature) and
// failed after. A reason that is not conclusive only says the file is not of that kind.
class FileDetail {
public:
    FileDetail(std::string reason, bool conclusive) : reason_(std::move(reason)), conclusive_(conclusive) {}
    virtual ~FileDetail() = default;
    const std::string& Reason() const { return reason_; }
    bool Conclusive() const { return conclusive_; }
    void SetConclusive(bool conclusive) { conclusive_ = conclusive; }

private:
    std::string reason_;
    bool conclusive_;
};

// The I/O-failure kind. The standard library's ios_base::failure appends its error category
// to what() (": iostream error"); the operator must read exactly the message we give, so
// what() returns it unchanged. A failure to read a file is conclusive.
class FileFailure : public std::ios_base::failure, public FileDetail {
public:
    explicit FileFailure(const std::string& message, const std::string& reason = {})
        : std::ios_base::failure(message), FileDetail(reason, true), message_(message)
    {
    }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The invalid-argument kind for a file that was read but refused ("Invalid Rs232 File").
class InvalidFile : public std::invalid_argument, public FileDetail {
public:
    InvalidFile(const std::string& message, const std::string& reason, bool conclusive)
        : std::invalid_argument(message), FileDetail(reason, conclusive)
    {
    }
};

// The texts the file layer throws.
extern const char* const kCannotOpenFile;      // "error: Cannot Open File"
extern const char* const kCannotWriteFileGbk;  // the GBK bytes of the save failure
extern const char* const kArgumentLength;      // "error argument length"
extern const char* const kArgumentDataType;    // "error argument DataType"
extern const char* const kFileHasBeenAdded;    // "File has been added"
extern const char* const kInvalidRs232File;    // "Invalid Rs232 File"

}  // namespace KelmorToolSet
