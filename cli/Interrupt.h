#pragma once
// Ctrl-C and termination requests for upgradectl. The platform's handler only records the
// request; `wake` is then called on an ordinary thread (never inside a signal handler), so it
// may take locks and notify condition variables.
namespace upgradectl {

// Installs the handling once; later calls change nothing.
void InstallInterruptHandler(void (*wake)());
bool Interrupted();
// How many requests came so far (a first asks to finish, a second to stop at once).
unsigned Interruptions();
// A request to end came from the system or a service manager (SIGTERM; a closed console on
// Windows) rather than the operator's Ctrl-C: it means stop now, within the grace it gives.
bool TerminationRequested();

}  // namespace upgradectl
