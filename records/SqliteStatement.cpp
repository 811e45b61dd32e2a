/*
 * Wraps one SQLite statement from compiling to finalizing, turning failed calls into SqliteError.
 * Values are bound first, Step() then moves from row to row, and the column readers look at the
 * row it stopped on. Reset() or Clear() must come before new values are bound to a statement that
 * has been stepped. The connection is borrowed: it is used to read error details and is not closed
 * here.
 */
#include "SqliteStatement.h"

#include <sqlite3.h>

#include "SqliteError.h"

namespace KelmorToolSet {

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) : db_(db)
{
    // When compiling fails SQLite sets statement_ to null, so the throw leaks nothing although the
    // destructor does not run for a half-built object.
    const int code = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (code != SQLITE_OK)
        Fail(code);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : db_(other.db_), statement_(other.statement_)
{
    // Finalizing null does nothing, so the statement is finalized once, by the object that took it
    // over.
    other.statement_ = nullptr;
}

void SqliteStatement::Fail(int code) const
{
    // The connection's extended code says more than the call's own; `code` stands in when the
    // connection has recorded no error.
    throw SqliteError(sqlite3_extended_errcode(db_) ? sqlite3_extended_errcode(db_) : code,
                      sqlite3_system_errno(db_), sqlite3_errmsg(db_));
}

void SqliteStatement::Bind(int index, int64_t value)
{
    const int code = sqlite3_bind_int64(statement_, index, value);
    if (code != SQLITE_OK)
        Fail(code);
}

void SqliteStatement::Bind(int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may go before Step()
    // runs.
    const int code = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK)
        Fail(code);
}

void SqliteStatement::BindNull(int index)
{
    const int code = sqlite3_bind_null(statement_, index);
    if (code != SQLITE_OK)
        Fail(code);
}

int SqliteStatement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(statement_);
}

std::string SqliteStatement::ParameterName(int index) const
{
    const char* name = sqlite3_bind_parameter_name(statement_, index);
    return name ? name : "";
}

std::string_view SqliteStatement::TextView(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The size is asked after the text, because fetching the text may convert the value and change
    // its length. NULL gives an empty view.
    return {bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

bool SqliteStatement::Step()
{
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // Read the reason before the reset that lets the statement run again.
    const SqliteError error(sqlite3_extended_errcode(db_), sqlite3_system_errno(db_), sqlite3_errmsg(db_));
    sqlite3_reset(statement_);
    (void)code;
    throw error;
}

void SqliteStatement::Reset()
{
    // The result is ignored because it repeats the failure of the last step, which Step() has
    // already thrown.
    sqlite3_reset(statement_);
}

void SqliteStatement::Clear()
{
    // A reset alone keeps the bound values, hence the second call.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::IsNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t SqliteStatement::Int(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::Text(int column) const
{
    const unsigned char* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

std::optional<int64_t> SqliteStatement::OptionalInt(int column) const
{
    // Asked first because Int() would read NULL as 0, the same as a stored zero.
    if (IsNull(column))
        return std::nullopt;
    return Int(column);
}

std::optional<std::string> SqliteStatement::OptionalText(int column) const
{
    if (IsNull(column))
        return std::nullopt;
    return Text(column);
}

}  // namespace KelmorToolSet
