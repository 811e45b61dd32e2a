#pragma once
// Opens a serial device (or a pty end) the way the receiver's UART works: raw 8-N-1 at
// 115200 baud, no flow control, no byte rewritten or swallowed, no controlling terminal.
#include <string>

namespace sim {

// The open descriptor (the caller closes it with CloseRawSerialPort), or -1 with `error`
// saying why in words.
int OpenRawSerialPort(const std::string& path, std::string& error);
void CloseRawSerialPort(int fd);

}  // namespace sim
