#include "CentralOption.h"

#include <cstdlib>

#include "central/CentralUrl.h"
#include "central/ForwarderStart.h"
#include "central/ForwardingText.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// The environment's address, refused with the command line when it is the one used.
void CheckEnvironmentAddress(const CLI::App& command, const std::string& url)
{
    if (!url.empty())
        return;
    const CLI::Option* job = command.get_option_no_throw("--job");
    if (job && job->count() > 0)
        return;
    const char* address = std::getenv(kCentralEnvironment);
    if (!address || !*address)
        return;
    const std::string problem = CentralAddressProblem(address);
    if (!problem.empty())
        throw CLI::ValidationError(kCentralEnvironment, problem);
}

}  // namespace

CLI::Validator CentralAddressCheck()
{
    return CLI::Validator([](std::string& address) { return CentralAddressProblem(address); }, "", "central address");
}

void AddCentralOption(CLI::App& command, std::string& url)
{
    command.add_option("--central", url,
                       "forward the records to this PostgreSQL database, e.g. postgresql://USER@HOST/DB "
                       "(default: $UPGRADETOOL_CENTRAL; passwords from ~/.pgpass or PGPASSFILE)")
        ->type_name("URL")
        ->check(CentralAddressCheck());
    // Once the command's own arguments are read, before it runs.
    command.parse_complete_callback([&command, &url] { CheckEnvironmentAddress(command, url); });
}

std::unique_ptr<Forwarder> StartForwarding(const std::string& storePath, const std::string& url,
                                           const std::function<void(const std::string&)>& say)
{
    const std::string chosen = CentralUrlOrEnvironment(url);
    if (chosen.empty())
        return nullptr;
    const std::string problem = CentralAddressProblem(chosen);
    if (!problem.empty()) {
        // Only an address the command line did not check gets here: a job's "central", or the
        // environment's beside a job.
        say("upgradectl: " + std::string(url.empty() ? kCentralEnvironment : "central") + ": " + problem +
            "; not forwarding, rows stay in the records store");
        return nullptr;
    }
    if (storePath.empty()) {
        say("upgradectl: not forwarding to " + MaskPassword(chosen) + ": this run keeps no records");
        return nullptr;
    }
    return StartForwarder(storePath, chosen);
}

std::string LeftOverText(const ForwardingStatus& status)
{
    if (status.waiting == 0)
        return {};
    std::string text = "upgradectl: " + WaitingText(status) + " to " + status.destination;
    if (!status.problem.empty())
        text += " (" + status.problem + ")";
    return text + "; the next run with --central on this records store sends them";
}

}  // namespace upgradectl
