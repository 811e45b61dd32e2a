#include "UpgradePackage.h"

#include <boost/archive/archive_exception.hpp>

namespace KelmorToolSet {

// Placeholder until the strict reader lands.
bool LoadPackage(const std::string&, UpgradeList&)
{
    throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error);
}

}  // namespace KelmorToolSet
