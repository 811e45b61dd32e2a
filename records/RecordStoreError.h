#pragma once
// Why the records store could not be opened or written, in words an operator can act on:
// "cannot open the records store /srv/line/records.sqlite: not a database". The store
// never prints; each front end decides what to do (refuse to start, or say so and go on).
#include <stdexcept>
#include <string>

#include "SqliteError.h"

namespace KelmorToolSet {

class RecordStoreError : public std::runtime_error {
public:
    // `action` is "open" or "write" (or "read"); what() is
    // "cannot <action> the records store <path>: <reason>".
    RecordStoreError(const std::string& path, const std::string& action, const std::string& reason);
    // The operator's reason for a failed SQLite call ("disk full", "not a database", ...).
    RecordStoreError(const std::string& path, const std::string& action, const SqliteError& error);

    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }

    static std::string ReasonFor(const SqliteError& error);
    // The reason for an operating system error number met opening or writing the file.
    static std::string ReasonForSystemError(int systemError);

private:
    std::string path_;
    std::string reason_;
};

}  // namespace KelmorToolSet
