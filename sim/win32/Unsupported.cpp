// The simulated receiver's line is a descriptor of a pseudo-terminal, which Windows does not
// have. These answers let upgradectl link on Windows; its demo stops at the virtual cable,
// before any of them is reached, and receiver-sim itself is not built here.
#include "sim/RawSerialPort.h"
#include "sim/SerialLine.h"
#include "sim/StopSignals.h"

namespace sim {

int OpenRawSerialPort(const std::string& /*path*/, std::string& error)
{
    error = "the simulated receiver runs on Linux only";
    return -1;
}

void CloseRawSerialPort(int /*fd*/) {}

void InstallStopHandlers(void (*)()) {}
void RemoveStopHandlers() {}

SerialLine::SerialLine(int fd, unsigned paceBaud, const std::atomic<bool>& stop)
    : fd_(fd), savedFlags_(0), paceBaud_(paceBaud), stop_(stop), closed_(true)
{
}

SerialLine::~SerialLine() = default;

IoStatus SerialLine::Write(const KelmorToolSet::ByteBuffer&)
{
    return IoStatus::Closed;
}

IoStatus SerialLine::ReadByte(unsigned char&, Clock::time_point)
{
    return IoStatus::Closed;
}

IoStatus SerialLine::ReadExact(std::size_t, KelmorToolSet::ByteBuffer&, Clock::duration)
{
    return IoStatus::Closed;
}

IoStatus SerialLine::Discard(Clock::duration, Clock::duration)
{
    return IoStatus::Closed;
}

}  // namespace sim
