#pragma once
// What an administrator runs once per central database (upgradectl central init): makes or
// brings forward the tool's tables, takes them over (tables made by stations of older
// versions belong to a station's login), binds station logins to the stations they may add
// rows for, and sets the two group roles' rights so that a station can add its own rows and
// do nothing else:
//   upgradetool_station  INSERT on `upgrades` except `submitted_by` and `received_at` (the
//                        server fills those in), only for the stations `upgradetool_logins`
//                        names for the login (row-level security, a policy the tool owns);
//                        SELECT of the rows its own login delivered (ON CONFLICT and the
//                        forwarder's comparison of what was sent with what the table kept);
//                        SELECT on `upgradetool_schema`; no TEMP, no large objects, a
//                        connection limit per login;
//   upgradetool_reader   SELECT on the tables; no TEMP, no large objects, the same limit.
// It cannot be turned against the administrator: its session's search path is pinned to
// pg_catalog and pg_temp and every object of ours is named with its schema, and it refuses to
// touch a database whose tables carry triggers, rules, policies, constraints or columns it did
// not make, or whose schema holds objects of other roles (CentralInitChecks.h), saying what it
// found. Every grant on the tables other than the two roles' goes, and CREATE on the schema
// from everyone but its owner (and the administrator running it).
// Roles are the cluster's, made when missing; rights are this database's, set again on every
// run. Everything happens in one transaction: a failure leaves the database as it was
// (roles included). Used by one thread; throws CentralError.
#include <string>
#include <utility>
#include <vector>

#include "PgConnection.h"

namespace KelmorToolSet {

constexpr const char* kStationRole = "upgradetool_station";
constexpr const char* kReaderRole = "upgradetool_reader";
// Connections each station or reader login may hold at once (central init --connection-limit).
constexpr int kDefaultConnectionLimit = 8;

// --grant LOGIN [--station NAME]...: an existing login given upgradetool_station, and the
// stations it may add rows for (none: the role only, for now).
struct StationGrant {
    std::string login;
    std::vector<std::string> stations;
};

struct CentralInitRequest {
    std::vector<StationGrant> grants;
    std::vector<std::string> readers;  // existing logins given upgradetool_reader
    std::vector<std::string> revokes;  // logins that may add rows no more (their rows stay)
    int connectionLimit = kDefaultConnectionLimit;
};

struct CentralInitOutcome {
    int versionBefore = 0;                  // 0: nothing made there before
    int versionAfter = 0;
    std::vector<std::string> rolesMade;     // of the two, those made by this run
    std::vector<std::string> rolesFound;
    std::vector<std::string> granted;       // logins given upgradetool_station now
    std::vector<std::string> alreadyMembers;
    std::vector<std::string> readers;       // logins given upgradetool_reader now
    std::vector<std::string> revoked;       // logins that were stations and are no more
    // Every login and the stations it may add rows for, after the run, by login.
    std::vector<std::pair<std::string, std::vector<std::string>>> stations;
    std::vector<std::string> withoutStation;  // members of upgradetool_station bound to no station
    std::vector<std::string> unheld;          // station logins no policy holds: superusers, BYPASSRLS
    std::vector<std::string> limited;         // logins held to the connection limit
    int connectionLimit = 0;
    // Why PUBLIC keeps the large-object functions (only a superuser may take them); empty
    // when they were taken or were gone already.
    std::string largeObjectsKept;
};

// `request`'s logins are existing logins, as they are named (any characters; they are quoted
// by the server).
CentralInitOutcome InitCentralDatabase(PgConnection& db, const CentralInitRequest& request,
                                       PgConnection::Clock::time_point deadline);

// A few lines for the administrator: the versions, the roles, the logins and their stations.
std::string CentralInitText(const std::string& shownUrl, const CentralInitOutcome& outcome);

}  // namespace KelmorToolSet
