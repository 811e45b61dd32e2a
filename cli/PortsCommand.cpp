// upgradectl ports: the serial lines this tool would use, in line order.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "PortDetails.h"
#include "engine/NetworkPortName.h"
#include "engine/PortDiscovery.h"
#include "engine/PortLabel.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

int RunPorts(bool json)
{
    const std::vector<std::string>& ports = DiscoverPorts();
    nlohmann::json list = nlohmann::json::array();
    // The line number is the position in the discovered list, counted from 0.
    for (std::size_t line = 0; line < ports.size(); ++line) {
        // An entry may carry a label before its port; DescribePort is given the name alone.
        const LabelledPort port = SplitPortLabel(ports[line]);
        // A port on a device server is shown as named: this machine knows nothing more of it.
        const PortDetails d = IsNetworkPortName(port.name) ? PortDetails{} : DescribePort(port.name);
        if (json) {
            // Every key is written even when its value is empty, so a reader of the JSON need not
            // test for missing ones.
            list.push_back({{"line", line},
                            {"port", port.name},
                            {"label", port.label},
                            {"by_id", d.byId},
                            {"by_path", d.byPath},
                            {"description", d.description},
                            {"manufacturer", d.manufacturer},
                            {"serial_number", d.serialNumber},
                            {"vid_pid", d.vidPid}});
            continue;
        }
        std::cout << line << "  " << port.name;
        if (!port.label.empty())
            std::cout << "  \"" << port.label << "\"";
        if (!d.description.empty())
            std::cout << "  " << d.description;
        // Manufacturer and serial number appear only beside a USB id; without one the text leaves
        // them out, though the JSON still has them. With vidPid 0403:6001, no manufacturer and
        // serial number 42 this prints [0403:6001 s/n 42].
        if (!d.vidPid.empty())
            std::cout << "  [" << d.vidPid << (d.manufacturer.empty() ? "" : " " + d.manufacturer)
                      << (d.serialNumber.empty() ? "" : " s/n " + d.serialNumber) << "]";
        std::cout << "\n";
        for (const auto& link : d.byId)
            std::cout << "     " << link << "\n";
        for (const auto& link : d.byPath)
            std::cout << "     " << link << "\n";
    }
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them. With no
    // ports this prints an empty array, so the output stays valid JSON, and finding none still
    // exits with 0.
    if (json)
        std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    else if (ports.empty())
        std::cout << "no serial ports found\n";
    return 0;
}

}  // namespace

void AddPortsCommand(CLI::App& app, int& exitCode)
{
    // Shared with the callback because the flag is filled in and read after this function has
    // returned.
    auto json = std::make_shared<bool>(false);
    CLI::App* ports = app.add_subcommand("ports", "List the serial ports in line order");
    ports->add_flag("--json", *json, "print a JSON array");
    ports->callback([json, &exitCode] { exitCode = RunPorts(*json); });
}

}  // namespace upgradectl
