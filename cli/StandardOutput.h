#pragma once
// What upgradectl's standard output is connected to.
namespace upgradectl {

// True when standard output is a terminal a person watches (live bars, aligned tables).
bool StandardOutputIsTerminal();

}  // namespace upgradectl
