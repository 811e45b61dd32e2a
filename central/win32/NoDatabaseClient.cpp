// The Windows build carries no PostgreSQL client library (none is packaged for the cross
// compiler), so a connection is refused with that reason: a forwarder keeps its rows waiting
// in the local store, where a station with a client can send them later.
#include "central/PgConnection.h"

namespace KelmorToolSet {

PgConnection::PgConnection(const std::string&, Clock::time_point, std::function<bool()>)
{
    throw CentralError("this build has no PostgreSQL client: records stay in the local store");
}

PgConnection::~PgConnection() = default;

PgResult PgConnection::Execute(const std::string&, const Params&, Clock::time_point, Values)
{
    throw CentralError("this build has no PostgreSQL client");
}

PgResult::~PgResult() = default;
PgResult::PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    result_ = other.result_;
    other.result_ = nullptr;
    return *this;
}
bool PgResult::Succeeded() const { return false; }
std::string PgResult::ErrorText() const { return "this build has no PostgreSQL client"; }
int PgResult::Rows() const { return 0; }
std::optional<std::string> PgResult::Value(int, int) const { return std::nullopt; }
std::string PgResult::Text(int, int) const { return std::string(); }
long long PgResult::Number(int, int) const { return 0; }
bool PgResult::IsNull(int, int) const { return true; }
std::string_view PgResult::Bytes(int, int) const { return {}; }
int64_t PgResult::BinaryInteger(int, int) const { return 0; }

}  // namespace KelmorToolSet
