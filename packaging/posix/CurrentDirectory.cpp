/*
 * Reads the working directory with getcwd, a failure giving the empty text, and hands it to
 * FindAppDirectory.
 */
#include "packaging/FindAppDirectory.h"

#include <climits>
#include <unistd.h>

std::string CurrentDirectory()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::string ProgramDirectory(const std::string& programPath)
{
    return FindAppDirectory(programPath, CurrentDirectory(), "");
}
