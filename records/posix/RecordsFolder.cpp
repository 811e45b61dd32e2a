// The base directory rules: $XDG_DATA_HOME when it is an absolute path (a relative value
// must be ignored), else $HOME/.local/share.
#include "../RecordsFolder.h"

#include <cstdlib>

namespace KelmorToolSet {

std::string DefaultRecordsFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/upgradetool";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.local/share/upgradetool";
    return std::string();
}

}  // namespace KelmorToolSet
