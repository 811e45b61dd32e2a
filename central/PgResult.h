#pragma once
// One result of a libpq query, cleared when the object goes. Values come as text (the
// query's own text form); rows and columns are numbered from 0. Used by one thread at a time.
#include <optional>
#include <string>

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

private:
    PGresult* result_;
};

}  // namespace KelmorToolSet
