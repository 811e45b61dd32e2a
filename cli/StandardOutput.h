#pragma once
// What standard output is connected to. The platform answers in a file of its own
// (posix/StandardOutput.cpp).

namespace upgradectl {

// True when standard output is a terminal a person reads, false for a file or a pipe.
bool StandardOutputIsTerminal();

}  // namespace upgradectl
