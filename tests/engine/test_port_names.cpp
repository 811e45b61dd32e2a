// The order lines get from port names, the form COM names are opened under, the port list
// given in the environment, and the slot labels ports may carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/PCCOMLineManager.h"
#include "engine/PortDiscovery.h"
#include "engine/PortLabel.h"
#include "engine/PortNames.h"

using namespace KelmorToolSet;

// COM names take the digits right after "COM" in either case, so "COM3a" still gives 3, while
// other names take the digits they end in. A name without a number gives 0, the same as
// "/dev/ttyUSB0". A number too large for 32 bits stops at 4294967295 and does not wrap.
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

// A plain string sort would put COM10 before COM3. Names without a number share the key 0 with
// names ending in 0, so the name decides among them: ttyACM0, ttyS0 and ttyUSB0 come before ttyS2,
// and LPTX and NONAME before COM2.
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

// Windows opens only COM1 to COM9 by their bare name; higher ones need the device prefix, which
// without the C escapes reads \\.\COM10. Device paths and network ports pass through unchanged,
// even when they end in a number above nine.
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

// Empty items between commas are skipped, and no sorting happens here: ttyS10 stays ahead of
// ttyS2.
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
    // A null value stands for the variable not being set and makes the search go to the system,
    // unlike "", which gives no ports. On a machine without serial ports the list is empty and
    // both checks pass.
    const std::vector<std::string> ports = PortsFrom(nullptr);
    for (const std::string& port : ports)
        EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
    // Restates the order of SortPortNames: the number first, then the name where numbers are
    // equal.
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        return PortNumber(a) != PortNumber(b) ? PortNumber(a) < PortNumber(b) : a < b;
    }));
}

// Only the first equals sign splits, so "bay=2=COM7" leaves "2=COM7" as the name. A spec stays
// whole when the part before the sign is empty or reads like a path or an address.
TEST(PortNames, LabelIsWhatComesBeforeTheFirstEqualsUnlessItLooksLikeAPort)
{
    const struct {
        const char* spec;
        const char* label;
        const char* name;
    } cases[] = {
        {"slot 3=/dev/serial/by-path/pci-0:1.2-port3", "slot 3", "/dev/serial/by-path/pci-0:1.2-port3"},
        {"A=COM5", "A", "COM5"},
        {"bay=2=COM7", "bay", "2=COM7"},
        {"/dev/ttyUSB0", "", "/dev/ttyUSB0"},
        {"rfc2217://host:4001?x=y", "", "rfc2217://host:4001?x=y"},
        {"socket://10.0.0.5:4001", "", "socket://10.0.0.5:4001"},
        {"/dev/weird=name", "", "/dev/weird=name"},
        {"=COM3", "", "=COM3"},
    };
    for (const auto& c : cases) {
        const LabelledPort port = SplitPortLabel(c.spec);
        EXPECT_EQ(port.label, c.label) << c.spec;
        EXPECT_EQ(port.name, c.name) << c.spec;
    }
    // The manager splits the specs itself and numbers its lines in the order given.
    const PCCOMLineManager lines({"slot 1=/dev/ttyS0", "/dev/ttyS1"});
    EXPECT_EQ(lines.PortName(0), "/dev/ttyS0");
    EXPECT_EQ(lines.PortLabel(0), "slot 1");
    EXPECT_EQ(lines.PortName(1), "/dev/ttyS1");
    EXPECT_EQ(lines.PortLabel(1), "");
}
