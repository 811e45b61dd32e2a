/*
 * Turns the system error number of a port that did not open into a short message with a hint for
 * the user.
 */
#include "engine/PortFailureText.h"

#include <cerrno>
#include <cstring>

namespace KelmorToolSet {

std::string PortErrorText(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such port (is the adapter plugged in?)";
    case EBUSY:
    case EWOULDBLOCK:
        return "port busy (another program has it open)";
    case EACCES:
    case EPERM:
        return "permission denied (is your user in the dialout group?)";
    // strerror(0) would describe success, so zero gets its own text.
    case 0:
        return "cannot open the port";
    default:
        return std::strerror(error);
    }
}

}  // namespace KelmorToolSet
