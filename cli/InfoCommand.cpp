// upgradectl info: what an upgrade file or package holds, as the add sequence reads it.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "AddFile.h"
#include "Commands.h"
#include "TextFields.h"
#include "upgradefile/AddUpgradeFile.h"
#include "upgradefile/Crc32.h"
#include "upgradefile/DataType.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

struct InfoOptions {
    std::string path;
    bool json = false;
};

// Pads to eight upper-case digits, so 0x1F comes out as 0x0000001F; the ten characters and the
// closing zero fit in the buffer.
std::string Hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string TypeName(uint8_t code)
{
    // The null test has to stay: a std::string must not be built from a null pointer.
    const char* name = DataTypeName(code);
    return name ? name : "unknown";
}

// The texts go in without Printable, since the JSON writer does its own escaping. The DataLength
// field and the size of Data are reported separately, so a difference between them shows, and the
// checksum is computed here from Data.
nlohmann::json EntryJson(unsigned index, const UpgradeBuf_ID& entry)
{
    const Rs232Header& h = entry.Header;
    return {
        {"index", index},
        {"id", entry.Id},
        {"forced", entry.Forced},
        {"path", entry.Path},
        {"manufacturer", TrimPadding(h.ManuDes)},
        {"machine", TrimPadding(h.MachineDes)},
        {"hardware_version", TrimPadding(h.HardwareVer)},
        {"software_version", TrimPadding(h.SoftwareVer)},
        {"sub_version", TrimPadding(h.SubVer)},
        {"data_type", h.DataType},
        {"data_type_name", TypeName(h.DataType)},
        {"reserved", TrimPadding(h.Reserved)},
        {"data_length", h.DataLength},
        {"payload_size", h.Data.size()},
        {"payload_crc", Hex32(Crc32(h.Data.data(), h.Data.size()))},
        {"image_size", entry.Image.size()},
    };
}

// Shows the same fields as EntryJson, so a field added to one belongs in the other as well. Texts
// from the file pass through Printable or PrintablePath before they reach the terminal.
void PrintEntry(unsigned index, const UpgradeBuf_ID& entry)
{
    const Rs232Header& h = entry.Header;
    // The data type is converted to unsigned because an 8-bit code would be streamed as a
    // character: 65 would show as "A".
    std::cout << "entry " << index << "\n"
              << "  id:               " << entry.Id << "\n"
              << "  forced:           " << (entry.Forced ? "yes" : "no") << "\n"
              << "  path:             " << PrintablePath(entry.Path) << "\n"
              << "  manufacturer:     " << Printable(TrimPadding(h.ManuDes)) << "\n"
              << "  machine:          " << Printable(TrimPadding(h.MachineDes)) << "\n"
              << "  hardware version: " << Printable(TrimPadding(h.HardwareVer)) << "\n"
              << "  software version: " << Printable(TrimPadding(h.SoftwareVer)) << "\n"
              << "  sub version:      " << Printable(TrimPadding(h.SubVer)) << "\n"
              << "  data type:        " << unsigned(h.DataType) << " (" << TypeName(h.DataType) << ")\n"
              << "  reserved:         " << Printable(TrimPadding(h.Reserved)) << "\n"
              << "  data length:      " << h.DataLength << "\n"
              << "  payload size:     " << h.Data.size() << "\n"
              << "  payload crc:      " << Hex32(Crc32(h.Data.data(), h.Data.size())) << "\n"
              << "  image size:       " << entry.Image.size() << "\n";
}

int RunInfo(const InfoOptions& options)
{
    // The list starts empty and is used for this file alone, so the indexes printed below count
    // from 0 within it.
    UpgradeList list;
    // A failure has already been explained on standard error when this returns, so the exit code
    // is all that is left to give and standard output stays empty.
    const AddResult result = AddFileOrSayWhy(list, options.path);
    if (!result.Added())
        return 1;
    const char* kind = result.fromPackage ? "package" : "rs232";
    if (options.json) {
        // Made an array explicitly: a default json value is null, and would be printed as null if
        // nothing were appended.
        nlohmann::json entries = nlohmann::json::array();
        for (unsigned i = 0; i < list.Count(); ++i)
            entries.push_back(EntryJson(i, *list.Get(i)));
        // A braced list whose items are all pairs starting with a string becomes a JSON object,
        // not an array; EntryJson relies on the same rule.
        nlohmann::json out = {{"path", options.path}, {"kind", kind}, {"entries", entries}};
        // Header texts are bytes, not UTF-8: invalid sequences show as U+FFFD.
        std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        std::cout << PrintablePath(options.path) << ": " << kind << ", " << list.Count()
                  << (list.Count() == 1 ? " entry" : " entries") << "\n";
        for (unsigned i = 0; i < list.Count(); ++i)
            PrintEntry(i, *list.Get(i));
    }
    return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exitCode)
{
    // The parser writes into these fields and the callback reads them after this function has
    // returned, so they live on the heap and the callback's copy of the pointer keeps them alive.
    // exitCode is held by reference and must outlive the parsing.
    auto options = std::make_shared<InfoOptions>();
    CLI::App* info = app.add_subcommand("info", "Show what an .rs232 file or a .pck package holds");
    info->add_option("FILE", options->path, "upgrade file or package")->required();
    info->add_flag("--json", options->json, "print one JSON object");
    info->callback([options, &exitCode] { exitCode = RunInfo(*options); });
}

}  // namespace upgradectl
