#pragma once
// The serialization library's own reading of our classes, declared the way a package writer
// declares them (class versions, member order, default tracking), so that the library's
// text_iarchive can load the same streams as our strict reader and serve as the oracle.
#include <string>

#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/serialization/vector.hpp>

#include "upgradefile/UpgradeList.h"

BOOST_CLASS_VERSION(KelmorToolSet::UpgradeList, 0)
BOOST_CLASS_VERSION(KelmorToolSet::UpgradeBuf_ID, 0)
BOOST_CLASS_VERSION(KelmorToolSet::Rs232Header, 0)
BOOST_CLASS_TRACKING(KelmorToolSet::UpgradeList, boost::serialization::track_selectively)
BOOST_CLASS_TRACKING(KelmorToolSet::UpgradeBuf_ID, boost::serialization::track_selectively)
BOOST_CLASS_TRACKING(KelmorToolSet::Rs232Header, boost::serialization::track_selectively)

namespace boost {
namespace serialization {

template <class Archive>
void serialize(Archive& ar, KelmorToolSet::Rs232Header& header, const unsigned int)
{
    ar & header.ManuDes & header.MachineDes & header.HardwareVer & header.SoftwareVer & header.SubVer;
    ar & header.DataType & header.Reserved & header.Data & header.Scrambled & header.DataLength;
    ar & header.FileName;
}

template <class Archive>
void serialize(Archive& ar, KelmorToolSet::UpgradeBuf_ID& entry, const unsigned int)
{
    ar & entry.Image & entry.Id & entry.Header & entry.Path & entry.Forced;
}

template <class Archive>
void serialize(Archive& ar, KelmorToolSet::UpgradeList& list, const unsigned int)
{
    ar & list.Entries;
}

}  // namespace serialization
}  // namespace boost

namespace packagetest {

// Loads `archive` into list.Entries with boost::archive::text_iarchive; its exceptions pass on.
// Only for streams the library is known to survive: it crashes on some malformed ones.
void OracleLoad(const std::string& archive, KelmorToolSet::UpgradeList& list);

// The same, reading the file at `path` through a std::ifstream as a package reader would.
void OracleLoadFile(const std::string& path, KelmorToolSet::UpgradeList& list);

// What the library itself writes for `list` (at its own, current archive version).
std::string OracleSave(const KelmorToolSet::UpgradeList& list);

}  // namespace packagetest
