#include "PgResult.h"

#include <libpq-fe.h>

#include "CentralError.h"

namespace KelmorToolSet {

PgResult::~PgResult()
{
    PQclear(result_);
}

PgResult::PgResult(PgResult&& other) noexcept : result_(other.result_)
{
    other.result_ = nullptr;
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

bool PgResult::Succeeded() const
{
    const ExecStatusType status = PQresultStatus(result_);
    return result_ && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

std::string PgResult::ErrorText() const
{
    if (!result_)
        return "no answer";
    // The primary message alone: the full text repeats the severity and adds context lines.
    const char* primary = PQresultErrorField(result_, PG_DIAG_MESSAGE_PRIMARY);
    return primary ? primary : PQresultErrorMessage(result_);
}

int PgResult::Rows() const
{
    return result_ ? PQntuples(result_) : 0;
}

std::optional<std::string> PgResult::Value(int row, int column) const
{
    if (!result_ || PQgetisnull(result_, row, column))
        return std::nullopt;
    return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::string PgResult::Text(int row, int column) const
{
    return Value(row, column).value_or(std::string());
}

long long PgResult::Number(int row, int column) const
{
    const std::optional<std::string> value = Value(row, column);
    return value ? std::stoll(*value) : 0;
}

bool PgResult::IsNull(int row, int column) const
{
    return !result_ || PQgetisnull(result_, row, column);
}

std::string_view PgResult::Bytes(int row, int column) const
{
    // libpq gives a NULL as an empty value.
    if (!result_)
        return {};
    return {PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

int64_t PgResult::BinaryInteger(int row, int column) const
{
    const std::string_view bytes = Bytes(row, column);
    if (bytes.empty())
        return 0;  // NULL
    if (bytes.size() != 8)
        throw CentralError("the central database sent a " + std::to_string(bytes.size()) +
                           "-byte value where an 8-byte one belongs");
    uint64_t value = 0;
    for (char byte : bytes)
        value = value << 8 | static_cast<unsigned char>(byte);
    return static_cast<int64_t>(value);
}

}  // namespace KelmorToolSet
