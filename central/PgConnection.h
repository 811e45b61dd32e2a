#pragma once
// One connection to the central PostgreSQL database through libpq, closed when the object
// goes. Every call waits at most until its deadline, and sooner gives up when `giveUp` says
// so (asked a few times a second while waiting), so a server, a network or a name server
// that stops answering never holds the caller: host names are looked up before libpq sees
// them (PgHostAddresses). Passwords come from the URL or from libpq's own sources
// (.pgpass, PGPASSFILE, PGPASSWORD). An address CentralAddressRefusal refuses is never
// connected to, and a password login over TLS asks for channel binding
// (CentralTransportDefaults). Used by one thread at a time. Failures throw CentralError,
// whose texts never hold the password.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CentralError.h"
#include "CentralUrl.h"
#include "PgResult.h"

typedef struct pg_conn PGconn;

namespace KelmorToolSet {

class PgConnection {
public:
    using Clock = std::chrono::steady_clock;
    using Params = std::vector<std::optional<std::string>>;  // text values; empty for NULL
    // How the answer's values come: the types' text forms, or their binary forms (cheaper on
    // both sides for numbers and time stamps; texts are the same bytes either way).
    enum class Values { Text, Binary };

    PgConnection(const CentralAddress& address, Clock::time_point deadline, std::function<bool()> giveUp = {});
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // One statement with parameters $1, $2, ... Throws CentralError when it fails.
    PgResult Execute(const std::string& sql, const Params& params, Clock::time_point deadline,
                     Values values = Values::Text);
    PgResult Execute(const std::string& sql, Clock::time_point deadline, Values values = Values::Text)
    {
        return Execute(sql, {}, deadline, values);
    }

    // Execute in two halves, so that the caller can work while the server does: Send gives
    // the server the statement, Collect waits for its answer; nothing else is sent between.
    void Send(const std::string& sql, const Params& params, Clock::time_point deadline, Values values = Values::Text);
    PgResult Collect(Clock::time_point deadline);

    // The URL as it may be shown.
    const std::string& ShownUrl() const { return shownUrl_; }

private:
    enum class Direction { Read, Write };
    void Connect(const CentralAddress& address, Clock::time_point deadline);
    void Wait(Direction direction, Clock::time_point deadline, const char* doing);
    [[noreturn]] void Fail(const std::string& reason) const;

    PGconn* conn_ = nullptr;
    std::function<bool()> giveUp_;
    std::string shownUrl_;
    std::vector<std::string> secrets_;  // only to keep them out of error texts
    std::string rawUrl_;
};

}  // namespace KelmorToolSet
