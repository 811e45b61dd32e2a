// upgradectl central init ADMIN_URL [--grant LOGIN [--station NAME]...]... [--revoke LOGIN]...:
// what an administrator runs once per central database (and again after updating the tool)
// so that stations can add their own rows and nothing else. Stations never make or migrate
// the tables themselves.
#include <iostream>
#include <memory>
#include <sstream>

#include "CentralOption.h"
#include "Commands.h"
#include "TextFields.h"
#include "central/CentralInit.h"
#include "central/CentralUrl.h"
#include "central/PgConnection.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// Bringing a big table forward waits for the stations' inserts and readers' cursors on it.
constexpr auto kInitTime = std::chrono::minutes(5);

struct InitOptions {
    std::string url;
    bool insecure = false;
    std::vector<std::string> logins;    // --grant, in order
    std::vector<std::string> stations;  // --station, in order
    std::vector<std::string> readers;
    std::vector<std::string> revokes;
    int connectionLimit = kDefaultConnectionLimit;
};

// Each --station belongs to the --grant before it.
std::vector<StationGrant> GrantsInOrder(const CLI::App& init, const InitOptions& options)
{
    std::vector<StationGrant> grants;
    std::size_t login = 0, station = 0;
    for (const CLI::Option* option : init.parse_order()) {
        if (option->get_name() == "--grant") {
            grants.push_back({options.logins.at(login++), {}});
        } else if (option->get_name() == "--station") {
            if (grants.empty())
                throw CLI::ValidationError("--station", "names a station for the --grant LOGIN before it");
            grants.back().stations.push_back(options.stations.at(station++));
        }
    }
    return grants;
}

int RunInit(const InitOptions& options, const CentralInitRequest& request)
{
    try {
        const auto deadline = PgConnection::Clock::now() + kInitTime;
        PgConnection db({options.url, options.insecure}, deadline);
        const CentralInitOutcome outcome = InitCentralDatabase(db, request, deadline);
        // Line by line: login names come from outside and are shown escaped, the line breaks are ours.
        std::istringstream lines(CentralInitText(db.ShownUrl(), outcome));
        for (std::string line; std::getline(lines, line);)
            std::cout << Printable(line) << "\n";
    } catch (const std::exception& error) {
        // The connection's and the server's words; neither holds a password.
        std::cout.flush();
        std::cerr << "upgradectl: " << Printable(error.what()) << "\n";
        return 1;
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}  // namespace

void AddCentralCommand(CLI::App& app, int& exitCode)
{
    CLI::App* central = app.add_subcommand("central", "Set up the central PostgreSQL database the stations forward to");
    central->require_subcommand(1);
    auto options = std::make_shared<InitOptions>();
    CLI::App* init = central->add_subcommand(
        "init", "Make or bring forward the tables, and the roles upgradetool_station (may only add rows) and "
                "upgradetool_reader (may read them); run once as an administrator, again after an update");
    init->add_option("ADMIN_URL", options->url,
                     "the database as a login that may create tables and roles, e.g. "
                     "postgresql://admin@HOST/DB?sslmode=verify-full")
        ->required()
        ->type_name("")
        ->check(CentralAddressCheck());
    AddInsecureCentralOption(*init, "ADMIN_URL", options->url, options->insecure);
    init->add_option("--grant", options->logins,
                     "give upgradetool_station to this existing login (repeat for several); the --station options "
                     "after it name the stations it may add rows for")
        ->type_name("LOGIN")
        ->allow_extra_args(false);
    init->add_option("--station", options->stations,
                     "a station the --grant LOGIN before it may add rows for (repeat for several)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    init->add_option("--reader", options->readers,
                     "give upgradetool_reader to this existing login (repeat for several)")
        ->type_name("LOGIN")
        ->allow_extra_args(false);
    init->add_option("--revoke", options->revokes,
                     "this login may add rows for no station and loses upgradetool_station (its rows stay)")
        ->type_name("LOGIN")
        ->allow_extra_args(false);
    init->add_option("--connection-limit", options->connectionLimit,
                     "connections each station or reader login may hold at once (default " +
                         std::to_string(kDefaultConnectionLimit) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, 10000));
    init->callback([init, options, &exitCode] {
        CentralInitRequest request;
        request.grants = GrantsInOrder(*init, *options);
        request.readers = options->readers;
        request.revokes = options->revokes;
        request.connectionLimit = options->connectionLimit;
        exitCode = RunInit(*options, request);
    });
}

}  // namespace upgradectl
