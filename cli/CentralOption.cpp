#include "CentralOption.h"

#include <cstdlib>
#include <iostream>

#include "TextFields.h"
#include "central/CentralUrl.h"
#include "central/ForwarderStart.h"
#include "central/ForwardingText.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

constexpr const char* kInsecureHelp =
    "use the central database even where its address does not verify the server (sslmode=verify-full "
    "or verify-ca), knowingly; a warning says so on every start";

// The address a command will use, refused with the command line when it may not be used:
// --central, else the environment's (left to the job when --job is given and names none).
void CheckChosenAddress(const CLI::App& command, const CentralChoice& central)
{
    const CLI::Option* job = command.get_option_no_throw("--job");
    if (central.url.empty() && job && job->count() > 0)
        return;
    const std::string address = CentralUrlOrEnvironment(central.url);
    if (address.empty())
        return;
    const std::string problem = CentralAddressRefusal({address, central.insecure});
    if (!problem.empty())
        throw CLI::ValidationError(central.url.empty() ? kCentralEnvironment : "--central", problem);
}

}  // namespace

CLI::Validator CentralAddressCheck()
{
    // The form only: whether the address may be used also depends on --insecure-central.
    return CLI::Validator([](std::string& address) { return CentralAddressRefusal({address, true}); }, "",
                          "central address");
}

void AddCentralOption(CLI::App& command, CentralChoice& central)
{
    command.add_option("--central", central.url,
                       "forward the records to this PostgreSQL database, e.g. "
                       "postgresql://USER@HOST/DB?sslmode=verify-full&sslrootcert=CA_FILE "
                       "(default: $UPGRADETOOL_CENTRAL; passwords from ~/.pgpass or PGPASSFILE)")
        ->type_name("URL")
        ->check(CentralAddressCheck());
    command.add_flag("--insecure-central", central.insecure, kInsecureHelp);
    // Once the command's own arguments are read, before it runs.
    command.parse_complete_callback([&command, &central] { CheckChosenAddress(command, central); });
}

void AddInsecureCentralOption(CLI::App& command, const std::string& name, const std::string& url, bool& insecure)
{
    command.add_flag("--insecure-central", insecure, kInsecureHelp);
    command.parse_complete_callback([name, &url, &insecure] {
        if (url.empty())
            return;
        const std::string problem = CentralAddressRefusal({url, insecure});
        if (!problem.empty())
            throw CLI::ValidationError(name, problem);
        const std::string warning = InsecureCentralWarning({url, insecure});
        if (!warning.empty())
            std::cerr << "upgradectl: warning: " << Printable(warning) << "\n";
    });
}

std::unique_ptr<Forwarder> StartForwarding(const std::string& storePath, const CentralChoice& central,
                                           const std::function<void(const std::string&)>& say)
{
    const CentralAddress chosen(CentralUrlOrEnvironment(central.url), central.insecure);
    if (chosen.url.empty())
        return nullptr;
    const std::string problem = CentralAddressRefusal(chosen);
    if (!problem.empty()) {
        // Only an address the command line did not check gets here: a job's "central", or the
        // environment's beside a job.
        say("upgradectl: " + std::string(central.url.empty() ? kCentralEnvironment : "central") + ": " + problem +
            "; not forwarding, rows stay in the records store");
        return nullptr;
    }
    if (storePath.empty()) {
        say("upgradectl: not forwarding to " + MaskPassword(chosen.url) + ": this run keeps no records");
        return nullptr;
    }
    const std::string warning = InsecureCentralWarning(chosen);
    if (!warning.empty())
        say("upgradectl: warning: " + warning);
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
