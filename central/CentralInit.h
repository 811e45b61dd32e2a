#pragma once
// What an administrator runs once per central database (upgradectl central init): makes or
// brings forward the tool's tables, takes them over (tables made by stations of older
// versions belong to a station's login), and sets the two group roles' rights so that a
// station can add rows and do nothing else:
//   upgradetool_station  INSERT on `upgrades` except `submitted_by` and `received_at` (the
//                        server fills those in), SELECT on the key columns ON CONFLICT needs,
//                        SELECT on `upgradetool_schema`, and EXECUTE on upgradetool_own_rows
//                        (the rows its own login delivered, for comparing what was sent
//                        with what the table kept);
//   upgradetool_reader   SELECT on the tables.
// Roles are the cluster's, made when missing; rights are this database's, set again on every
// run. Everything happens in one transaction: a failure leaves the database as it was
// (roles included). Used by one thread; throws CentralError.
#include <string>
#include <vector>

#include "PgConnection.h"

namespace KelmorToolSet {

constexpr const char* kStationRole = "upgradetool_station";
constexpr const char* kReaderRole = "upgradetool_reader";

struct CentralInitOutcome {
    int versionBefore = 0;                  // 0: nothing made there before
    int versionAfter = 0;
    std::vector<std::string> rolesMade;     // of the two, those made by this run
    std::vector<std::string> rolesFound;
    std::vector<std::string> granted;       // logins given upgradetool_station now
    std::vector<std::string> alreadyMembers;
};

// `stationLogins`: existing logins to give upgradetool_station, as they are named (any
// characters; they are quoted by the server).
CentralInitOutcome InitCentralDatabase(PgConnection& db, const std::vector<std::string>& stationLogins,
                                       PgConnection::Clock::time_point deadline);

// One or two lines for the administrator: the versions, the roles, the logins.
std::string CentralInitText(const std::string& shownUrl, const CentralInitOutcome& outcome);

}  // namespace KelmorToolSet
