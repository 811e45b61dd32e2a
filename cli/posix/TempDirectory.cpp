/*
 * Has mkdtemp create the folder under TMPDIR, or under /tmp when that is unset or empty.
 */
#include "../TempDirectory.h"

#include <cstdlib>
#include <vector>

namespace upgradectl {

std::string MakeTempDirectory(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

}  // namespace upgradectl
