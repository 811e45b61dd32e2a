#pragma once
// One prepared SQLite statement, finalized when the object goes. Parameters are numbered
// from 1, columns from 0, as in SQLite. Used by one thread at a time (its database's lock).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace KelmorToolSet {

class SqliteStatement {
public:
    // Throws SqliteError when `sql` does not compile (or the file is not a database).
    SqliteStatement(sqlite3* db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void Bind(int index, int64_t value);
    void Bind(int index, const std::string& text);
    void BindNull(int index);
    // How many parameters the statement takes, and the name of parameter `index` (":name"),
    // empty for one written "?".
    int ParameterCount() const;
    std::string ParameterName(int index) const;
    // Runs to the next row: true when a row is ready, false when done. Throws SqliteError.
    bool Step();
    // Makes the statement ready to run again, keeping its bound values.
    void Reset();
    // Resets and clears every bound value.
    void Clear();

    bool IsNull(int column) const;
    int64_t Int(int column) const;
    std::string Text(int column) const;
    std::optional<int64_t> OptionalInt(int column) const;
    std::optional<std::string> OptionalText(int column) const;
    // The text of `column` in place, valid until the statement moves on.
    std::string_view TextView(int column) const;
    // For a reader that takes a row's texts in place rather than as copies (a report's
    // million rows); valid while this object lives.
    sqlite3_stmt* Handle() const { return statement_; }

private:
    [[noreturn]] void Fail(int code) const;

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace KelmorToolSet
