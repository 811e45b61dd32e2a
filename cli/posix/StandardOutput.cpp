/*
 * Asks isatty about standard output, so a pipe or file gives false.
 */
#include "../StandardOutput.h"

#include <unistd.h>

namespace upgradectl {

bool StandardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

}  // namespace upgradectl
