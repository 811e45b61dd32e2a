#pragma once
// The terminal upgradectl's standard output is shown on: how wide it is, whether it was
// resized, and whether it takes colour.
namespace upgradectl {

// Columns of the terminal standard output is on, measured now; COLUMNS when the terminal does
// not say; 0 when neither is known.
unsigned TerminalColumns();
// Starts noticing resizes (once; later calls change nothing).
void WatchTerminalResize();
// True once after each resize noticed since the last call. Where resizes are not signalled,
// false: the width is measured again on every redraw anyway.
bool TakeTerminalResized();
// Colour for a person at a terminal: standard output is a terminal, TERM is not "dumb", and
// NO_COLOR is not set.
bool TerminalTakesColour();

}  // namespace upgradectl
