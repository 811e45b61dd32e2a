#include "UpgradePackage.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <boost/archive/archive_exception.hpp>

#include "PackageError.h"
#include "TextArchiveReader.h"

namespace KelmorToolSet {

namespace {

using boost::archive::archive_exception;

constexpr std::string_view kSignature = "serialization::archive";
// Library versions 1 and 2 lay these classes out exactly as 3 does (the library itself reads
// them alike); 4 added an item version to sequences. No library writes version 0.
constexpr uint64_t kOldestVersion = 1;
constexpr uint64_t kNewestVersion = 3;

// Class ids follow the order in which the writer first met each class: 0 the list, 1 its
// sequence, 2 the shared pointer, 3 UpgradeBuf_ID, 4 Rs232Header. Only UpgradeBuf_ID is ever
// stored through a pointer, so it is the only id an item may name.
constexpr int64_t kEntryClassId = 3;
constexpr int64_t kNullPointerTag = -1;

// Class information as the writer records it: whether objects of the class are tracked (only
// UpgradeBuf_ID, which is stored through a pointer) and the class version.
struct ClassInfo {
    uint64_t tracking;
    uint64_t version;
};
constexpr ClassInfo kListClass{0, 0};
constexpr ClassInfo kSequenceClass{0, 0};
constexpr ClassInfo kSharedPointerClass{0, 1};
constexpr ClassInfo kEntryClass{1, 0};
constexpr ClassInfo kHeaderClass{0, 0};

[[noreturn]] void Fail(archive_exception::exception_code code, const std::string& reason)
{
    throw PackageError(code, reason);
}

std::string At(std::size_t position)
{
    return "damaged at byte " + std::to_string(position);
}

// Reads one package's tokens in archive order. Entries are kept by object id so that a later
// item naming an object already read becomes a second position sharing that entry.
class PackageReader {
public:
    explicit PackageReader(std::string_view bytes) : in_(bytes) {}

    void ReadArchiveHeader();
    // The list's and its sequence's class information, then the element count.
    std::size_t ReadListStart();
    // One element of the sequence, complete; never null.
    UpgradeBufPtr ReadItem();
    void ReadArchiveEnd();
    // Whether the bytes began with a package's signature: a failure after it is a damaged
    // package, one before it no package at all.
    bool SignatureMet() const { return signatureMet_; }

private:
    void ExpectClassInfo(const ClassInfo& expected);
    UpgradeBufPtr ReadNewEntry();
    void ReadHeader(Rs232Header& header);

    TextArchiveReader in_;
    std::vector<UpgradeBufPtr> objects_;
    bool firstItem_ = true;
    bool headerClassMet_ = false;
    bool signatureMet_ = false;
};

void PackageReader::ReadArchiveHeader()
{
    bool signature = false;
    try {
        signature = in_.MatchString(kSignature);
    } catch (const PackageError&) {
        Fail(archive_exception::input_stream_error, NotAPackageReason());
    }
    if (!signature)
        Fail(archive_exception::invalid_signature, NotAPackageReason());
    signatureMet_ = true;
    // The library keeps the version in 16 bits; a longer number is a broken stream to it.
    const std::size_t at = in_.Position();
    const uint64_t version = in_.ReadUnsigned(std::numeric_limits<uint16_t>::max());
    if (version > kNewestVersion)
        Fail(archive_exception::unsupported_version,
             "made in a newer package format (version " + std::to_string(version) + "; this program reads versions " +
                 std::to_string(kOldestVersion) + " to " + std::to_string(kNewestVersion) + ")");
    if (version < kOldestVersion)
        Fail(archive_exception::input_stream_error, At(at) + " (package format version 0)");
}

void PackageReader::ExpectClassInfo(const ClassInfo& expected)
{
    const std::size_t at = in_.Position();
    const uint64_t tracking = in_.ReadUnsigned(1);
    const uint64_t version = in_.ReadUnsigned(std::numeric_limits<uint32_t>::max());
    if (tracking != expected.tracking || version != expected.version)
        Fail(archive_exception::input_stream_error, At(at) + " (not laid out as a list of upgrade files)");
}

std::size_t PackageReader::ReadListStart()
{
    ExpectClassInfo(kListClass);
    ExpectClassInfo(kSequenceClass);
    const uint64_t count = in_.ReadUnsigned(std::numeric_limits<uint64_t>::max());
    // The shortest item, a reference to an entry already read (" 3 0"), takes four bytes.
    if (count > in_.Remaining() / 4)
        Fail(archive_exception::input_stream_error,
             "truncated or damaged: it announces " + std::to_string(count) + " entries, more than its last " +
                 std::to_string(in_.Remaining()) + " bytes can hold");
    return static_cast<std::size_t>(count);
}

UpgradeBufPtr PackageReader::ReadItem()
{
    if (firstItem_)
        ExpectClassInfo(kSharedPointerClass);
    const std::size_t at = in_.Position();
    const int64_t classId = in_.ReadSigned(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    // A null item would reach a line as an entry to send; no writer of packages stores one.
    if (classId == kNullPointerTag)
        Fail(archive_exception::input_stream_error, At(at) + " (an empty entry)");
    if (classId != kEntryClassId)
        Fail(archive_exception::unregistered_class, At(at) + " (an entry of an unknown kind)");
    if (firstItem_)
        ExpectClassInfo(kEntryClass);
    firstItem_ = false;

    const std::size_t idAt = in_.Position();
    const uint64_t objectId = in_.ReadUnsigned(std::numeric_limits<uint32_t>::max());
    if (objectId < objects_.size())
        return objects_[static_cast<std::size_t>(objectId)];
    // The writer numbers new objects in the order it stores them.
    if (objectId != objects_.size())
        Fail(archive_exception::input_stream_error, At(idAt) + " (entries numbered out of order)");
    UpgradeBufPtr entry = ReadNewEntry();
    objects_.push_back(entry);
    return entry;
}

UpgradeBufPtr PackageReader::ReadNewEntry()
{
    auto entry = std::make_shared<UpgradeBuf_ID>();
    entry->Image = in_.ReadString();
    entry->Id = static_cast<int32_t>(
        in_.ReadSigned(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    ReadHeader(entry->Header);
    entry->Path = in_.ReadString();
    entry->Forced = in_.ReadBool();
    return entry;
}

void PackageReader::ReadHeader(Rs232Header& header)
{
    if (!headerClassMet_)
        ExpectClassInfo(kHeaderClass);
    headerClassMet_ = true;
    header.ManuDes = in_.ReadString();
    header.MachineDes = in_.ReadString();
    header.HardwareVer = in_.ReadString();
    header.SoftwareVer = in_.ReadString();
    header.SubVer = in_.ReadString();
    header.DataType = static_cast<uint8_t>(in_.ReadUnsigned(std::numeric_limits<uint8_t>::max()));
    header.Reserved = in_.ReadString();
    header.Data = in_.ReadString();
    header.Scrambled = in_.ReadBool();
    header.DataLength = static_cast<uint32_t>(in_.ReadUnsigned(std::numeric_limits<uint32_t>::max()));
    header.FileName = in_.ReadString();
}

void PackageReader::ReadArchiveEnd()
{
    if (!in_.AtEnd())
        Fail(archive_exception::input_stream_error, At(in_.Position()) + " (more follows its last entry)");
}

// Reads the whole package into `list`; the reader's failures are the package's.
bool ReadPackage(PackageReader& reader, UpgradeList& list)
{
    reader.ReadArchiveHeader();
    const std::size_t count = reader.ReadListStart();

    // From here on the list changes, so its observers hear of it even when the archive breaks;
    // an entry is appended only once it has been read completely.
    list.Entries.clear();
    try {
        for (std::size_t i = 0; i < count; ++i)
            list.Entries.push_back(reader.ReadItem());
        reader.ReadArchiveEnd();
    } catch (...) {
        list.Notify();
        throw;
    }
    list.Notify();
    return !list.Entries.empty();
}

}  // namespace

bool LoadPackage(const std::string& path, UpgradeList& list)
{
    ByteBuffer bytes;
    std::string why;
    // The library reads nothing from a stream that did not open: a broken stream to it.
    if (!ReadWholeFile(path, bytes, why))
        throw PackageError(archive_exception::input_stream_error, why, true);

    PackageReader reader(bytes);
    try {
        return ReadPackage(reader, list);
    } catch (PackageError& failure) {
        failure.SetConclusive(reader.SignatureMet());
        throw;
    }
}

}  // namespace KelmorToolSet
