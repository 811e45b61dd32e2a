/*
 * Gathers what is known of a serial device from two sources: the symbolic links that lead to it,
 * and libserialport's description with its USB identity. Each part that cannot be found stays
 * empty, and no failure is reported.
 */
#include "../PortDetails.h"

#include <cstdio>
#include <filesystem>
#include <libserialport.h>

namespace upgradectl {

namespace {

namespace fs = std::filesystem;

// Every link in `folder` that resolves to the same device as `device`.
std::vector<std::string> LinksTo(const std::string& folder, const std::string& device)
{
    std::vector<std::string> links;
    std::error_code error;
    const fs::path target = fs::canonical(device, error);
    if (error)
        return links;
    // A missing folder sets the error and yields an end iterator, so the list stays empty.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        // Each link has its own error code, so a dangling one is skipped without ending the
        // search.
        std::error_code linkError;
        if (fs::canonical(entry.path(), linkError) == target && !linkError)
            links.push_back(entry.path().string());
    }
    return links;
}

std::string Text(const char* text)
{
    return text ? text : "";
}

}  // namespace

PortDetails DescribePort(const std::string& device)
{
    PortDetails details;
    details.byId = LinksTo("/dev/serial/by-id", device);
    details.byPath = LinksTo("/dev/serial/by-path", device);

    sp_port* port = nullptr;
    // The links found above are still returned when libserialport does not know the port.
    if (sp_get_port_by_name(device.c_str(), &port) != SP_OK)
        return details;
    details.description = Text(sp_get_port_description(port));
    if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
        details.manufacturer = Text(sp_get_port_usb_manufacturer(port));
        details.serialNumber = Text(sp_get_port_usb_serial(port));
        int vid = 0, pid = 0;
        if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
            // Four padded hex digits each: 0x12 and 0xABCD give 0012:abcd.
            char text[16];
            std::snprintf(text, sizeof text, "%04x:%04x", vid & 0xFFFF, pid & 0xFFFF);
            details.vidPid = text;
        }
    }
    // Text has copied the port's strings by now; they go with the port.
    sp_free_port(port);
    return details;
}

}  // namespace upgradectl
