#include "CentralOption.h"

#include "central/CentralUrl.h"
#include "central/ForwarderStart.h"
#include "central/ForwardingText.h"

namespace upgradectl {

using namespace KelmorToolSet;

void AddCentralOption(CLI::App& command, std::string& url)
{
    command.add_option("--central", url,
                       "forward the records to this PostgreSQL database, e.g. postgresql://USER@HOST/DB "
                       "(default: $UPGRADETOOL_CENTRAL; passwords from ~/.pgpass or PGPASSFILE)")
        ->type_name("URL");
}

std::unique_ptr<Forwarder> StartForwarding(const std::string& storePath, const std::string& url,
                                           const std::function<void(const std::string&)>& say)
{
    const std::string chosen = CentralUrlOrEnvironment(url);
    if (chosen.empty())
        return nullptr;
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
