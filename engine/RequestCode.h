#pragma once
// What a front end asks of a line's thread. A line holds one at a time; a later request
// replaces one the thread has not yet taken.
#include <cstdint>

namespace KelmorToolSet {

enum RequestCode : int32_t {
    RequestNone = 0,
    RequestUpgrade = 1,     // offer the pending image
    RequestCancel = 3,      // abandon the transfer and end the thread
    RequestDisconnect = 4,  // end the thread
    RequestBaudRate = 5,    // apply the line's rate to its port
};

}  // namespace KelmorToolSet
