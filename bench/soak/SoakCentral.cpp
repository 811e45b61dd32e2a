#include "soak/SoakCentral.h"

#include <chrono>
#include <signal.h>
#include <stdexcept>

#include "central/PgCluster.h"
#include "soak/SoakProcess.h"

namespace soak {

namespace {

constexpr const char* kDatabase = "records";

// Runs upgradectl with `words`; its exit code and what it said.
int RunUpgradectl(const std::string& upgradectl, std::vector<std::string> words, const std::string& outputPath,
                  std::string& said)
{
    words.insert(words.begin(), upgradectl);
    SoakProcess process(words, outputPath);
    const auto code = process.WaitFor(std::chrono::seconds(120));
    const int exitCode = code ? *code : process.End(SIGKILL, std::chrono::milliseconds(0));
    said = process.Output();
    return exitCode;
}

}  // namespace

std::string PrepareCentral(testsupport::PgCluster& cluster, const std::string& upgradectl,
                           const std::string& folder)
{
    const std::string stationUrl = cluster.CreateDatabase(kDatabase);
    // Where the tool has an administrator's command to make the central tables, stations do not
    // make them: run it (again: it is safe to repeat), giving the station's login its role.
    std::string said;
    if (RunUpgradectl(upgradectl, {"central", "--help"}, folder + "/central-help.out", said) != 0 ||
        said.find("init") == std::string::npos)
        return stationUrl;
    if (RunUpgradectl(upgradectl, {"central", "init", CentralReaderUrl(cluster), "--grant", "station"},
                      folder + "/central-init.out", said) != 0)
        throw std::runtime_error("upgradectl central init failed: " + said);
    return stationUrl;
}

std::string CentralReaderUrl(const testsupport::PgCluster& cluster)
{
    return cluster.Url(kDatabase, "postgres");
}

}  // namespace soak
