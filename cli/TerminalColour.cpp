/*
 * Lets two environment vetoes rule out colour before standard output itself is asked whether it is
 * a terminal.
 */
#include <cstdlib>
#include <cstring>

#include "StandardOutput.h"
#include "TerminalSize.h"

namespace upgradectl {

bool TerminalTakesColour()
{
    const char* noColour = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as not set.
    if (noColour && *noColour)
        return false;
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0)
        return false;
    return StandardOutputIsTerminal();
}

}  // namespace upgradectl
