#pragma once
// One result of a libpq query, cleared when the object goes. Values come as the query asked
// for them: text (Value, Text, Number), or the types' binary forms (Bytes, BinaryInteger);
// rows and columns are numbered from 0. Used by one thread at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct pg_result PGresult;

namespace KelmorToolSet {

class PgResult {
public:
    explicit PgResult(PGresult* result = nullptr) : result_(result) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    // True for a command that ran (with or without rows).
    bool Succeeded() const;
    // The server's words when it did not; empty otherwise.
    std::string ErrorText() const;
    int Rows() const;
    // Empty for SQL NULL.
    std::optional<std::string> Value(int row, int column) const;
    std::string Text(int row, int column) const;   // NULL as ""
    long long Number(int row, int column) const;   // NULL as 0

    bool IsNull(int row, int column) const;
    // The value's bytes as they came, valid while the result lives; NULL as empty.
    std::string_view Bytes(int row, int column) const;
    // A bigint or timestamptz in binary form (eight bytes, most significant first); NULL
    // as 0. Throws CentralError for a value of another size.
    int64_t BinaryInteger(int row, int column) const;

private:
    PGresult* result_;
};

}  // namespace KelmorToolSet
