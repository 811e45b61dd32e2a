/*
 * Turns the key.bin already in the working folder into block2.txt by running an external program,
 * and words each failure for the operator, with the empty text meaning success. The old output is
 * removed first, then the program is located, run and judged by how it ended, and last the new
 * output is looked for. A problem at one step returns at once, so the later steps can count on the
 * earlier ones. The caller must have put key.bin in place beforehand.
 */
#include "KeyConverter.h"

#include <filesystem>
#include <system_error>

#include "ChildProcess.h"
#include "WorkingCopy.h"

namespace KelmorToolSet {

namespace fs = std::filesystem;

const char* const kKeyConverterName = "block2";
const char* const kKeyConverterOutput = "block2.txt";

namespace {

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

std::string DurationText(std::chrono::milliseconds timeout)
{
    // Seconds are used only when the division loses nothing: 30000 ms reads "30 s", but 1500 ms
    // stays "1500 ms".
    if (timeout.count() % 1000 == 0)
        return std::to_string(timeout.count() / 1000) + " s";
    return std::to_string(timeout.count()) + " ms";
}

// A block2.txt from an earlier run must never pass for this run's output.
std::string RemoveStaleOutput(const std::string& output)
{
    std::error_code error;
    // A file that does not exist is no error for remove(), so a first run passes.
    fs::remove(fs::u8path(output), error);
    if (error)
        return "Cannot remove the old " + output + ": " + error.message() + ". Nothing was packaged.";
    return std::string();
}

std::string OutcomeProblem(const ChildOutcome& outcome, const std::string& program,
                           std::chrono::milliseconds timeout)
{
    using Kind = ChildOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Exited:
        if (outcome.exitCode == 0)
            return std::string();
        return "The key converter " + program + " failed (exit code " + std::to_string(outcome.exitCode) +
               "). Nothing was packaged.";
    case Kind::Signalled:
        return "The key converter " + program + " was ended by signal " + std::to_string(outcome.signal) +
               ". Nothing was packaged.";
    case Kind::Canceled:
        return "The key converter " + program + " was canceled. Nothing was packaged.";
    case Kind::TimedOut:
        return "The key converter " + program + " did not finish within " + DurationText(timeout) +
               " and was stopped. Nothing was packaged.";
    // Leaves the switch for the text below it, the one place that reads outcome.error.
    case Kind::CannotStart:
        break;
    }
    return "The key converter " + program + " could not be started: " + ErrorText(outcome.error) +
           ". Nothing was packaged.";
}

std::string PlacesText(const std::vector<std::string>& dirs)
{
    std::string text;
    // The comma after the last folder lets the caller's "or on PATH" follow on, as in "/a, the
    // current directory, or on PATH".
    for (const std::string& dir : dirs)
        text += (dir.empty() ? std::string("the current directory") : dir) + ", ";
    return text;
}

}  // namespace

std::string RunKeyConverter(const PackagingPlaces& places, std::chrono::milliseconds timeout,
                            const std::atomic<bool>* cancel)
{
    const std::string output = InProgramDirectory(places.workDir, kKeyConverterOutput);
    std::string problem = RemoveStaleOutput(output);
    if (!problem.empty())
        return problem;

    const std::string program = FindProgram(kKeyConverterName, places.converterDirs);
    if (program.empty())
        return std::string("The key converter ") + kKeyConverterName + " was not found in " +
               PlacesText(places.converterDirs) + "or on PATH. Nothing was packaged.";

    // "key.bin" is a relative name, so it is found only because the child runs in workDir.
    const ChildOutcome outcome =
        RunHidden(program, {kKeyConverterName, "key.bin", "-f"}, places.workDir, timeout, cancel);
    problem = OutcomeProblem(outcome, program, timeout);
    if (!problem.empty())
        return problem;

    // Exit code 0 does not prove that anything was written. As the old file is gone by now, one
    // found here appeared after the removal.
    std::error_code error;
    if (!fs::is_regular_file(fs::u8path(output), error))
        return "The key converter " + program + " wrote no " + kKeyConverterOutput + ". Nothing was packaged.";
    return std::string();
}

}  // namespace KelmorToolSet
