// upgradectl package: what Start's file step would package for a chosen file, without the
// window, so the service bench and scripts see exactly what would be sent.
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "Commands.h"
#include "TextFields.h"
#include "packaging/ChosenFile.h"
#include "packaging/FindAppDirectory.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

struct PackageOptions {
    std::string path;
    std::string programDir;
    // Tells an empty --program-dir from one not given: a given value is used as it stands, even
    // when empty.
    bool programDirGiven = false;
};

int RunPackage(const PackageOptions& options)
{
    // ProgramPath() is empty until SetProgramPath has run, so that call has to come before the
    // command line is parsed.
    const std::string programDir = options.programDirGiven ? options.programDir : ProgramDirectory(ProgramPath());
    const ChosenFileResult step = PackageChosenFile(options.path, programDir);
    // Tested before ready, so that a file of a kind not packaged gets the list of accepted names
    // instead of the step's own message.
    if (step.kind == PackagingKind::None) {
        std::cerr << "upgradectl: " << options.path << ": needs no packaging; "
                  << "only key.bin, logo.bin and names ending in ddf are packaged\n";
        return 1;
    }
    if (!step.ready) {
        std::cerr << "upgradectl: " << options.path << ": " << MessageText(step.message) << "\n";
        return 1;
    }
    // The path is all that goes to standard output; both refusals go to standard error, so a
    // script can take the output as it is.
    std::cout << step.pathToAdd << "\n";
    return 0;
}

}  // namespace

void AddPackageCommand(CLI::App& app, int& exitCode)
{
    // The callback runs during parsing, after this function has returned, so the options are
    // shared with it. exitCode is held by reference and must outlive the parse.
    auto options = std::make_shared<PackageOptions>();
    CLI::App* package =
        app.add_subcommand("package", "Package key.bin, logo.bin or a DDF file into an .rs232 file beside it");
    package->add_option("FILE", options->path, "the file to package")->required();
    CLI::Option* dir = package->add_option("--program-dir", options->programDir,
                                           "where config.txt, ddfconfig.txt and block2 are looked for and the "
                                           "working copies go (default: the directory of upgradectl)");
    package->callback([options, dir, &exitCode] {
        options->programDirGiven = dir->count() > 0;
        exitCode = RunPackage(*options);
    });
}

}  // namespace upgradectl
