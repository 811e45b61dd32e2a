/*
 * Copies the chosen file to a temporary name and that copy to the working name, stopping at the
 * first failure. Copy errors arrive as error codes and leave as text for the operator, so an empty
 * text means success.
 */
#include "WorkingCopy.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace KelmorToolSet {

namespace fs = std::filesystem;

namespace {

// A chosen file that already is the copy (picked from the program directory) stays as it is.
std::string CopyOver(const std::string& from, const std::string& to)
{
    std::error_code error;
    // copy_file reports an error when both paths name one file, even with overwrite_existing, so
    // that case returns early as done.
    if (fs::exists(fs::u8path(to), error) && fs::equivalent(fs::u8path(from), fs::u8path(to), error))
        return std::string();
    error.clear();
    fs::copy_file(fs::u8path(from), fs::u8path(to), fs::copy_options::overwrite_existing, error);
    if (error)
        return "Cannot copy " + from + " to " + to + ": " + error.message() + ".";
    return std::string();
}

}  // namespace

std::string InProgramDirectory(const std::string& programDir, const std::string& name)
{
    return (fs::u8path(programDir) / fs::u8path(name)).u8string();
}

std::string MakeWorkingCopies(const std::string& chosenPath, const std::string& programDir,
                              const std::string& tempName, const std::string& workName,
                              std::chrono::milliseconds pause)
{
    const std::string temp = InProgramDirectory(programDir, tempName);
    const std::string work = InProgramDirectory(programDir, workName);
    std::string problem = CopyOver(chosenPath, temp);
    if (!problem.empty())
        return problem;
    std::this_thread::sleep_for(pause);
    // Reads the temporary copy, so the first must have succeeded. If the chosen file is itself the
    // working file, its own bytes are written back.
    problem = CopyOver(temp, work);
    if (!problem.empty())
        return problem;
    std::this_thread::sleep_for(pause);
    return std::string();
}

}  // namespace KelmorToolSet
