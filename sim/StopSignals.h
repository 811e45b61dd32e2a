#pragma once
// Ctrl-C and termination requests for receiver-sim.
namespace sim {

// From now on SIGINT and SIGTERM (or the platform's equivalents) call `stop`, which must be
// safe in a signal handler: setting an atomic flag is.
void InstallStopHandlers(void (*stop)());
// Gives the signals back their default meaning.
void RemoveStopHandlers();

}  // namespace sim
