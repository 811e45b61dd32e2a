#include "RecordStoreCheck.h"

#include <cerrno>
#include <filesystem>
#include <sqlite3.h>

#include "FileAccess.h"
#include "RecordStore.h"
#include "RecordStoreError.h"
#include "SqliteError.h"
#include "SystemIdentity.h"

namespace KelmorToolSet {

namespace {

namespace fs = std::filesystem;

// A store that is there: an SQLite file of a schema this version can bring forward. Read
// only; a file that is no database says so at its first question.
std::string SchemaProblem(const std::string& path)
{
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* version = nullptr;
    if (code == SQLITE_OK)
        code = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_step(version);
    const int found = code == SQLITE_ROW ? sqlite3_column_int(version, 0) : 0;
    const SqliteError error(db ? sqlite3_extended_errcode(db) : code, db ? sqlite3_system_errno(db) : 0,
                            db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    sqlite3_finalize(version);
    sqlite3_close(db);
    if (code != SQLITE_ROW)
        return RecordStoreError::ReasonFor(error);
    if (found > RecordStore::SchemaVersion())
        return "it was made by a newer version of the tool (schema " + std::to_string(found) + ", this one knows " +
               std::to_string(RecordStore::SchemaVersion()) + ")";
    return {};
}

// A store to be made: the nearest folder there is must be one, and take a new file.
std::string CreationProblem(const fs::path& file)
{
    std::error_code error;
    fs::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    while (!fs::exists(folder, error)) {
        const fs::path up = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
        if (up == folder)
            break;
        folder = up;
    }
    if (!fs::is_directory(folder, error))
        return "cannot create the folder " + file.parent_path().u8string() + ": " + folder.u8string() +
               " is not a folder";
    // A file of a name no one uses, made and removed again, says whether the folder takes one.
    const fs::path probe = folder / (".upgradetool-check-" + std::to_string(ThisProcess().pid));
    if (const int systemError = WriteAccessError(probe.u8string()))
        return folder == file.parent_path() ? RecordStoreError::ReasonForSystemError(systemError)
                                            : "cannot create the folder " + file.parent_path().u8string() + ": " +
                                                  RecordStoreError::ReasonForSystemError(systemError);
    return {};
}

}  // namespace

std::string RecordStoreProblem(const std::string& path)
{
    const fs::path file = fs::u8path(path);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status))
        return CreationProblem(file);
    if (fs::is_directory(status))
        return RecordStoreError::ReasonForSystemError(EISDIR);
    if (!fs::is_regular_file(status))
        return "it is not a file";
    if (const int systemError = WriteAccessError(path))
        return RecordStoreError::ReasonForSystemError(systemError);
    return SchemaProblem(path);
}

}  // namespace KelmorToolSet
