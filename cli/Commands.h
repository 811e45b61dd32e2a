#pragma once
// Each upgradectl subcommand registers itself on the application; its callback stores the
// process exit code (0 success, 1 failure, 2 usage error, 130 interrupted).
#include <string>

#include <CLI/CLI.hpp>

namespace upgradectl {

void AddInfoCommand(CLI::App& app, int& exitCode);
void AddPortsCommand(CLI::App& app, int& exitCode);
void AddSendCommand(CLI::App& app, int& exitCode);
void AddStationCommand(CLI::App& app, int& exitCode);
void AddDemoCommand(CLI::App& app, int& exitCode);
void AddPackageCommand(CLI::App& app, int& exitCode);
void AddRecordsCommand(CLI::App& app, int& exitCode);
void AddJobCommand(CLI::App& app, int& exitCode);
void AddReportCommand(CLI::App& app, int& exitCode);
void AddCentralCommand(CLI::App& app, int& exitCode);

// Argument 0 as upgradectl was started: where the program directory is found from.
const std::string& ProgramPath();
// main() says where the program was started from, before any command runs.
void SetProgramPath(std::string path);

}  // namespace upgradectl
