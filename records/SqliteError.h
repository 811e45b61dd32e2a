#pragma once
// A failed SQLite call, with what is needed to tell the operator why: SQLite's result code
// (extended), the operating system's error number behind it, and SQLite's own words.
#include <stdexcept>
#include <string>

namespace KelmorToolSet {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, int systemError, const std::string& message)
        : std::runtime_error(message), code_(code), systemError_(systemError)
    {
    }
    int Code() const { return code_ & 0xFF; }  // the primary code, e.g. SQLITE_BUSY
    int ExtendedCode() const { return code_; }
    int SystemError() const { return systemError_; }  // errno of the failed file call, or 0

private:
    int code_;
    int systemError_;
};

}  // namespace KelmorToolSet
