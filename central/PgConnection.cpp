#include "PgConnection.h"

#include <algorithm>
#include <libpq-fe.h>

#include "CentralTransport.h"
#include "PgHostAddresses.h"
#include "PgOptions.h"
#include "SocketWait.h"

namespace KelmorToolSet {

namespace {

// How often a wait asks whether to give up.
constexpr int kWaitSliceMs = 200;

// libpq's messages end in a newline and may run over several lines.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    if (what.empty())
        return;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

}  // namespace

PgConnection::PgConnection(const CentralAddress& address, Clock::time_point deadline, std::function<bool()> giveUp)
    : giveUp_(std::move(giveUp)), shownUrl_(MaskPassword(address.url)), rawUrl_(address.url)
{
    try {
        Connect(address, deadline);
    } catch (...) {
        // A constructor that throws runs no destructor: the half-made connection goes here.
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
}

PgConnection::~PgConnection()
{
    PQfinish(conn_);
}

void PgConnection::Connect(const CentralAddress& address, Clock::time_point deadline)
{
    const std::string& url = address.url;
    std::string why;
    const std::optional<PgOptions> options = PgOptions::Parse(url, why);
    if (!options)
        Fail("libpq cannot read this address (" + why + ")");
    secrets_ = options->Secrets();
    // Before anything leaves: the front ends asked already, this is for every other caller.
    const std::string refusal = CentralAddressRefusal(address);
    if (!refusal.empty())
        Fail(refusal);
    // Names are looked up here, within the deadline; libpq gets the numbers.
    const PgHostParams hosts = ResolvePgHosts(*options, deadline, [this] { return giveUp_ && giveUp_(); });
    if (!hosts.failure.empty())
        Fail(hosts.failure);
    // The URL's own settings win over the program's name and the transport's defaults; the
    // client always speaks UTF-8, which is what it sends.
    const std::vector<std::pair<std::string, std::string>> defaults = CentralTransportDefaults(*options);
    std::vector<const char*> keywords = {"fallback_application_name"};
    std::vector<const char*> values = {"upgradetool"};
    for (const auto& [keyword, value] : defaults) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back("dbname");
    values.push_back(url.c_str());
    for (const auto& [keyword, value] : hosts.params) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.insert(keywords.end(), {"client_encoding", nullptr});
    values.insert(values.end(), {"UTF8", nullptr});
    conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!conn_)
        Fail("out of memory");
    if (PQstatus(conn_) == CONNECTION_BAD)
        Fail(PQerrorMessage(conn_));
    for (;;) {
        switch (PQconnectPoll(conn_)) {
        case PGRES_POLLING_OK:
            if (PQsetnonblocking(conn_, 1) != 0)
                Fail(PQerrorMessage(conn_));
            return;
        case PGRES_POLLING_FAILED: Fail(PQerrorMessage(conn_));
        case PGRES_POLLING_READING: Wait(Direction::Read, deadline, "connect"); break;
        default: Wait(Direction::Write, deadline, "connect"); break;
        }
    }
}

void PgConnection::Wait(Direction direction, Clock::time_point deadline, const char* doing)
{
    for (;;) {
        if (giveUp_ && giveUp_())
            Fail(std::string("gave up waiting to ") + doing);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            Fail(std::string("no answer in time (") + doing + ")");
        const int slice = static_cast<int>(std::min<long long>(left, kWaitSliceMs));
        const SocketReady ready = WaitForSocket(PQsocket(conn_), direction == Direction::Write, slice);
        if (ready != SocketReady::Neither)
            return;
    }
}

PgResult PgConnection::Execute(const std::string& sql, const Params& params, Clock::time_point deadline,
                               Values values)
{
    Send(sql, params, deadline, values);
    return Collect(deadline);
}

void PgConnection::Send(const std::string& sql, const Params& params, Clock::time_point deadline, Values values)
{
    std::vector<const char*> texts;
    texts.reserve(params.size());
    for (const auto& param : params)
        texts.push_back(param ? param->c_str() : nullptr);
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(texts.size()), nullptr, texts.data(), nullptr,
                           nullptr, values == Values::Binary ? 1 : 0))
        Fail(PQerrorMessage(conn_));
    // A large batch leaves libpq's buffer in pieces; an answer that arrives meanwhile is read.
    for (int pending; (pending = PQflush(conn_)) != 0;) {
        if (pending < 0)
            Fail(PQerrorMessage(conn_));
        Wait(Direction::Write, deadline, "send");
        if (!PQconsumeInput(conn_))
            Fail(PQerrorMessage(conn_));
    }
}

PgResult PgConnection::Collect(Clock::time_point deadline)
{
    PgResult kept;
    std::string error;
    for (;;) {
        while (PQisBusy(conn_)) {
            Wait(Direction::Read, deadline, "read the answer");
            if (!PQconsumeInput(conn_))
                Fail(PQerrorMessage(conn_));
        }
        PGresult* next = PQgetResult(conn_);
        if (!next)
            break;  // the statement's last result has come
        PgResult result(next);
        if (!result.Succeeded() && error.empty())
            error = result.ErrorText();
        kept = std::move(result);
    }
    if (!error.empty())
        Fail(error);
    return kept;
}

void PgConnection::Fail(const std::string& reason) const
{
    std::string text = OneLine(reason);
    ReplaceAll(text, rawUrl_, shownUrl_);
    for (const std::string& secret : secrets_)
        ReplaceAll(text, secret, "***");
    throw CentralError("central database " + shownUrl_ + ": " + text);
}

}  // namespace KelmorToolSet
