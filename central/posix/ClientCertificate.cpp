#include "../ClientCertificate.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KelmorToolSet {

namespace {

// The home folder as libpq finds it: HOME, else the password database's entry.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

}  // namespace

bool DefaultClientCertificateExists()
{
    const std::string home = HomeFolder();
    struct stat status{};
    return !home.empty() && stat((home + "/.postgresql/postgresql.crt").c_str(), &status) == 0;
}

}  // namespace KelmorToolSet
