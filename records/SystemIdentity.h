#pragma once
// What the records store asks of the operating system: the machine's name, and whether the
// program that wrote a row still runs. Each platform answers in a file of its own
// (posix/SystemIdentity.cpp), chosen by the build.
#include <cstdint>
#include <string>

namespace KelmorToolSet {

// A running program, told apart from a later one that got the same process id.
struct ProcessIdentity {
    int64_t pid = 0;
    std::string startMarker;  // opaque; empty when the platform cannot tell
};

// This machine's host name; "localhost" when it has none.
std::string HostName();
// The calling process.
ProcessIdentity ThisProcess();
// True while that process runs. Without a start marker a live process with that id counts.
bool ProcessStillRuns(const ProcessIdentity& process);

}  // namespace KelmorToolSet
