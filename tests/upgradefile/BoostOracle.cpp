/*
 * Passes upgrade lists through Boost's text archives in both directions, using the serialize
 * functions declared in the header.
 */
#include "BoostOracle.h"

#include <fstream>
#include <sstream>

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>

namespace packagetest {

void OracleLoad(const std::string& archive, KelmorToolSet::UpgradeList& list)
{
    std::istringstream in(archive);
    boost::archive::text_iarchive reader(in);
    reader >> list;
}

void OracleLoadFile(const std::string& path, KelmorToolSet::UpgradeList& list)
{
    // Binary mode keeps line ends inside counted strings as they are.
    std::ifstream in(path, std::ios::binary);
    boost::archive::text_iarchive reader(in);
    reader >> list;
}

std::string OracleSave(const KelmorToolSet::UpgradeList& list)
{
    std::ostringstream out;
    {
        // The archive writes its final line end when destroyed, so it must be gone before the text
        // is taken.
        boost::archive::text_oarchive writer(out);
        writer << list;
    }
    return out.str();
}

}  // namespace packagetest
