/*
 * Writes upgrade lists as archive text by hand and compares lists after loading. BuildPackage puts
 * the head and class information first, then each position's tokens, calling EntryBody for an
 * entry met for the first time and writing just its number when it comes again. DifferenceBetween
 * checks the same two things on the way back: the contents of the entries and which positions
 * share one.
 */
#include "PackageFixture.h"

#include <map>
#include <memory>
#include <sstream>

namespace packagetest {

using namespace KelmorToolSet;

namespace {

// The byte count goes first, so blanks, line ends and NULs need no escaping: "APP" becomes "3
// APP", and an empty text is "0 " with nothing after the blank.
std::string Text(const std::string& bytes)
{
    return std::to_string(bytes.size()) + " " + bytes;
}

std::string HeaderBody(const Rs232Header& h, bool firstHeader)
{
    // Class information for the header type, written just once in an archive.
    std::string out = firstHeader ? " 0 0" : "";
    out += " " + Text(h.ManuDes) + " " + Text(h.MachineDes) + " " + Text(h.HardwareVer);
    out += " " + Text(h.SoftwareVer) + " " + Text(h.SubVer) + " " + std::to_string(h.DataType);
    out += " " + Text(h.Reserved) + " " + Text(h.Data) + " " + (h.Scrambled ? "1" : "0");
    out += " " + std::to_string(h.DataLength) + " " + Text(h.FileName);
    return out;
}

bool SameHeader(const Rs232Header& a, const Rs232Header& b)
{
    return a.ManuDes == b.ManuDes && a.MachineDes == b.MachineDes && a.HardwareVer == b.HardwareVer &&
           a.SoftwareVer == b.SoftwareVer && a.SubVer == b.SubVer && a.DataType == b.DataType &&
           a.Reserved == b.Reserved && a.Data == b.Data && a.Scrambled == b.Scrambled &&
           a.DataLength == b.DataLength && a.FileName == b.FileName;
}

bool SameEntry(const UpgradeBuf_ID& a, const UpgradeBuf_ID& b)
{
    return a.Image == b.Image && a.Id == b.Id && SameHeader(a.Header, b.Header) && a.Path == b.Path &&
           a.Forced == b.Forced;
}

// For each position, the first position holding the same entry.
std::vector<std::size_t> SharingOf(const std::vector<UpgradeBufPtr>& items)
{
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t j = 0;
        // Compares pointers, not contents, and stops at i at the latest. Entries a, b, a give 0,
        // 1, 0.
        while (items[j] != items[i])
            ++j;
        first.push_back(j);
    }
    return first;
}

}  // namespace

std::string ArchiveHead(unsigned libraryVersion)
{
    // 22 is the length of the text "serialization::archive".
    return "22 serialization::archive " + std::to_string(libraryVersion);
}

std::string EntryBody(const UpgradeBuf_ID& entry, bool firstEntry)
{
    return " " + Text(entry.Image) + " " + std::to_string(entry.Id) + HeaderBody(entry.Header, firstEntry) + " " +
           Text(entry.Path) + " " + (entry.Forced ? "1" : "0");
}

// Entries a, b, a come out as " 0 1 3 1 0", a new line with "0" and a's members, then " 3", a new
// line with "1" and b's members, then " 3 0". The pointers must not be null, since each new one is
// dereferenced.
std::string BuildPackage(const std::vector<UpgradeBufPtr>& items, const ArchiveForm& form)
{
    // The list and the sequence are read as objects: tracking 0, version 0 each.
    std::string out = ArchiveHead(form.libraryVersion) + " 0 0 0 0 " + std::to_string(items.size());
    if (form.writeItemVersion)
        out += " 1";  // the shared pointer's class version
    // Keyed by address, so two equal entries held in separate objects are both written in full.
    std::map<const UpgradeBuf_ID*, std::size_t> objectIds;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == 0)
            out += " 0 1";  // the shared pointer's class information: never tracked, version 1
        // UpgradeBuf_ID is class 3; the first time it is met its class information follows.
        out += objectIds.empty() ? " 3 1 0" : " 3";
        auto known = objectIds.find(items[i].get());
        if (known != objectIds.end()) {
            out += (form.referenceOnNewLine ? "\n" : " ") + std::to_string(known->second);
            continue;
        }
        // The number is the count of entries met so far, taken before this one is added; numbers
        // therefore run 0, 1, 2 in order of first appearance.
        const std::size_t id = objectIds.size();
        objectIds[items[i].get()] = id;
        out += "\n" + std::to_string(id) + EntryBody(*items[i], id == 0);
    }
    return out + "\n";
}

UpgradeBufPtr MakeEntry(const std::string& typeName, const std::string& payload, int32_t id, bool forced,
                        const std::string& path)
{
    Rs232Header record;
    record.SetHeader("KELMOR", "DVB-S2 " + typeName, "HW 2.1", "V1.0." + std::to_string(id), "7", typeName, "R");
    record.Data = payload;
    auto entry = std::make_shared<UpgradeBuf_ID>();
    entry->Image = record.BuildImage();
    // The header is parsed back from the finished image instead of copied from the record, so its
    // fields are what a reader of that image gets. The file name is set separately, after parsing.
    entry->Header.Data = entry->Image;
    entry->Header.Parse();
    entry->Header.FileName = path;
    entry->Id = id;
    entry->Path = path;
    entry->Forced = forced;
    return entry;
}

// The first payload is given its length of 8 explicitly; from the bare literal the string would
// end at the NUL, after "boot".
std::vector<UpgradeBufPtr> BooterAndApp()
{
    // Payloads hold the bytes a text reader is most likely to trip over.
    return {MakeEntry("BOOTER", std::string("boot\0\n 7", 8), 101, true, "C:\\upd\\booter.rs232"),
            MakeEntry("APP", "app \r\n\t 22 ", 102, false, "C:\\upd\\app.rs232")};
}

// Equal counts are established first, which keeps the indexing below in range. A null is reported
// for the actual list, but the expected one must hold none.
std::string DifferenceBetween(const std::vector<UpgradeBufPtr>& expected, const std::vector<UpgradeBufPtr>& actual)
{
    std::ostringstream out;
    if (expected.size() != actual.size()) {
        out << "count " << actual.size() << ", expected " << expected.size();
        return out.str();
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!actual[i]) {
            out << "position " << i << " is null";
            return out.str();
        }
        if (!SameEntry(*expected[i], *actual[i])) {
            out << "position " << i << " differs (Id " << actual[i]->Id << ", expected " << expected[i]->Id << ")";
            return out.str();
        }
    }
    // Equal contents do not show whether two positions hold one entry or two copies: the first
    // gives 0, 0 and the second 0, 1.
    if (SharingOf(expected) != SharingOf(actual))
        return "positions share entries differently";
    return "";
}

}  // namespace packagetest
