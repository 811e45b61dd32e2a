/*
 * Turns SQLite result codes and operating system error numbers into short phrases for an operator
 * and builds the exception's text around them. An SqliteError is first reduced to its phrase and
 * then takes the same path as a reason given as text, so both kinds of failure read alike.
 */
#include "RecordStoreError.h"

#include <sqlite3.h>
#include <system_error>

namespace KelmorToolSet {

std::string RecordStoreError::ReasonForSystemError(int systemError)
{
    if (systemError == 0)
        return "cannot open the file";
    // The number becomes a portable condition so that it can be compared with std::errc names;
    // EACCES and EPERM then share one answer.
    const std::error_condition error = std::generic_category().default_error_condition(systemError);
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return "permission denied (the folder or the file is read-only for this user)";
    if (error == std::errc::read_only_file_system)
        return "read-only file system";
    if (error == std::errc::no_space_on_device)
        return "disk full";
    if (error == std::errc::is_a_directory)
        return "it is a folder, not a file";
    return "cannot open or create the file (" + std::generic_category().message(systemError) + ")";
}

RecordStoreError::RecordStoreError(const std::string& path, const std::string& action, const std::string& reason)
    : std::runtime_error("cannot " + action + " the records store " + path + ": " + reason), path_(path), reason_(reason)
{
}

RecordStoreError::RecordStoreError(const std::string& path, const std::string& action, const SqliteError& error)
    : RecordStoreError(path, action, ReasonFor(error))
{
}

std::string RecordStoreError::ReasonFor(const SqliteError& error)
{
    switch (error.Code()) {
    case SQLITE_CANTOPEN: return ReasonForSystemError(error.SystemError());
    case SQLITE_READONLY: return "read-only (the file or its folder cannot be written)";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "permission denied";
    case SQLITE_NOTADB: return "not a database";
    case SQLITE_CORRUPT: return "the database is damaged";
    case SQLITE_FULL: return "disk full";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "busy: another program has held it locked for too long";
    case SQLITE_NOMEM: return "out of memory";
    // The system's number is tested first because ReasonForSystemError words 0 as a failure to
    // open; with ENOSPC the text is "input/output error (disk full)".
    case SQLITE_IOERR:
        return error.SystemError() ? "input/output error (" + ReasonForSystemError(error.SystemError()) + ")"
                                   : "input/output error";
    default: return error.what();
    }
}

}  // namespace KelmorToolSet
