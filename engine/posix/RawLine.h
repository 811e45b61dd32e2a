#pragma once
// Terminal settings for a line that carries binary frames: the engine's ports, the simulated
// receiver's end and the demo's virtual cable all set their lines up here, so they agree on
// every flag but the one each must choose, hardware flow control.
#include <cstdint>

namespace KelmorToolSet {
namespace posix {

enum class HardwareFlow {
    AsFound,  // a PC's port keeps what the driver and the cable need
    Off,      // a receiver's UART and a pseudo-terminal have none
};

// Makes the terminal `fd` fully raw 8-N-1 at `baudRate`: no byte rewritten or swallowed, no
// software flow control, modem status lines ignored; a read of an empty non-blocking line
// says "try again" (EAGAIN), a read of a hung-up one end of file.
// False with the OS error number in `error` (EINVAL for a rate the system has no name for).
bool MakeRawLine(int fd, int32_t baudRate, HardwareFlow flow, int& error);
// Changes only the rate of a line set up before.
bool SetLineRate(int fd, int32_t baudRate, int& error);

}  // namespace posix
}  // namespace KelmorToolSet
