// The order lines get from port names, the form COM names are opened under, and the port
// list given in the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/PortDiscovery.h"
#include "engine/PortNames.h"

using namespace KelmorToolSet;

TEST(PortNames, NumberComesAfterComOrAtTheEndOfTheName)
{
    const struct {
        const char* name;
        uint32_t number;
    } cases[] = {
        {"COM1", 1},           {"COM10", 10},         {"com7", 7},
        {"COM3a", 3},          {"COM", 0},            {"LPT", 0},
        {"/dev/ttyS10", 10},   {"/dev/ttyS2", 2},     {"/dev/ttyUSB0", 0},
        {"/dev/pts/3", 3},     {"/dev/ttyACM", 0},    {"", 0},
        {"COM99999999999", 4294967295u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortNumber(c.name), c.number) << c.name;
}

TEST(PortNames, SortByNumberThenByName)
{
    const struct {
        std::vector<std::string> given;
        std::vector<std::string> sorted;
    } cases[] = {
        {{"COM10", "COM3", "COM1"}, {"COM1", "COM3", "COM10"}},
        {{"COM15", "COM3"}, {"COM3", "COM15"}},
        {{"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyACM0"},
         {"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyS10"}},
        {{"COM2", "NONAME", "LPTX"}, {"LPTX", "NONAME", "COM2"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names = c.given;
        SortPortNames(names);
        EXPECT_EQ(names, c.sorted);
    }
}

TEST(PortNames, ComNamesAboveNineAreOpenedWithThePrefix)
{
    const struct {
        const char* name;
        const char* openName;
    } cases[] = {
        {"COM1", "COM1"},
        {"COM9", "COM9"},
        {"COM10", "\\\\.\\COM10"},
        {"COM15", "\\\\.\\COM15"},
        {"COM", "COM"},
        {"/dev/ttyS10", "/dev/ttyS10"},
        {"rfc2217://host:4010", "rfc2217://host:4010"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComOpenName(c.name), c.openName) << c.name;
}

TEST(PortDiscovery, TheVariableGivesThePortsInItsOwnOrder)
{
    const struct {
        const char* value;
        std::vector<std::string> ports;
    } cases[] = {
        {"/dev/ttyS10,/dev/ttyS2", {"/dev/ttyS10", "/dev/ttyS2"}},
        {"/dev/pts/4", {"/dev/pts/4"}},
        {"", {}},
        {",/dev/ttyUSB0,,", {"/dev/ttyUSB0"}},
        // Network ports keep their names, order and case exactly as written.
        {"rfc2217://box:4002,socket://[::1]:4001,/dev/ttyUSB0,RFC2217://10.0.0.9:4000",
         {"rfc2217://box:4002", "socket://[::1]:4001", "/dev/ttyUSB0", "RFC2217://10.0.0.9:4000"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortsFrom(c.value), c.ports) << c.value;
}

TEST(PortDiscovery, SystemPortsAreDevicePathsInLineOrder)
{
    const std::vector<std::string> ports = PortsFrom(nullptr);
    for (const std::string& port : ports)
        EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        return PortNumber(a) != PortNumber(b) ? PortNumber(a) < PortNumber(b) : a < b;
    }));
}
