#pragma once
// The routine of a line's thread: opens the port the line prepared, then reads it byte by
// byte, takes the line's requests and feeds frames and requests to the protocol state.
#include <cstdint>

namespace KelmorToolSet {

// Runs on a detached thread started by the line with its number. Returns 0 when it ended on
// a cancel or disconnect request, -1 when the port did not open. The line reads idle again
// only after the port is closed and the last event raised.
int UpgradeThread(int32_t lineNumber);

}  // namespace KelmorToolSet
