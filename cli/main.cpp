// upgradectl: the headless command line on the same engine as the window.
#include <iostream>

#include "Commands.h"

#ifndef UPGRADETOOL_VERSION
#define UPGRADETOOL_VERSION "0"
#endif

namespace upgradectl {

namespace {
std::string programPath;
}

const std::string& ProgramPath()
{
    return programPath;
}

}  // namespace upgradectl

int main(int argc, char** argv)
{
    upgradectl::programPath = argc > 0 && argv[0] ? argv[0] : "";
    CLI::App app{"upgradectl - load software and data into receivers over serial lines"};
    app.set_version_flag("--version", std::string("upgradectl ") + UPGRADETOOL_VERSION);
    app.require_subcommand(1);

    int exitCode = 0;
    upgradectl::AddInfoCommand(app, exitCode);
    upgradectl::AddPackageCommand(app, exitCode);
    upgradectl::AddPortsCommand(app, exitCode);
    upgradectl::AddSendCommand(app, exitCode);
    upgradectl::AddStationCommand(app, exitCode);
    upgradectl::AddDemoCommand(app, exitCode);
    upgradectl::AddRecordsCommand(app, exitCode);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        // Help and version are successes; every other parse error is a usage error.
        return code == 0 ? 0 : 2;
    }
    return exitCode;
}
