/*
 * Maps each way a cycle can end to a static string, with "?" for values outside the enum.
 */
#include "SimResult.h"

namespace sim {

const char* SimEndName(SimEnd end)
{
    switch (end) {
    case SimEnd::Finished: return "finished";
    case SimEnd::PeerClosed: return "line closed";
    case SimEnd::Stopped: return "stopped";
    case SimEnd::NoHeader: return "no header";
    case SimEnd::LineStuck: return "line stuck";
    }
    return "?";
}

}  // namespace sim
