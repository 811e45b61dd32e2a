// upgradectl: the headless command line on the same engine as the window.
#include <algorithm>
#include <iostream>

#include "Commands.h"
#include "ProgramArguments.h"

#ifndef UPGRADETOOL_VERSION
#define UPGRADETOOL_VERSION "0"
#endif

int main(int argc, char** argv)
{
    std::vector<std::string> arguments = upgradectl::ProgramArguments(argc, argv);
    upgradectl::SetProgramPath(arguments.empty() ? "" : arguments.front());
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
    upgradectl::AddJobCommand(app, exitCode);
    upgradectl::AddReportCommand(app, exitCode);
    upgradectl::AddCentralCommand(app, exitCode);

    try {
        // CLI11 takes the arguments after the program's name, last first; the name is what
        // its usage lines show, as when it reads argv itself.
        app.name(upgradectl::ProgramPath());
        if (!arguments.empty())
            arguments.erase(arguments.begin());
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        // Help and version are successes; every other parse error is a usage error.
        return code == 0 ? 0 : 2;
    }
    return exitCode;
}
