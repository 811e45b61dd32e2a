/*
 * Gives each port a thread of its own that opens it, closes it again and writes the outcome to
 * that port's slot, so the results need no lock and keep the order of the input.
 */
#include "PortOpenCheck.h"

#include <thread>

#include "engine/PortFactory.h"
#include "engine/PortFailureText.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// The rate a station opens its ports at (station/Station.cpp).
constexpr int32_t kStationRate = 115200;

std::string OpenProblem(const std::string& port)
{
    const std::shared_ptr<Comm> comm = MakePort(port, kStationRate);
    if (!comm->Open())
        return PortFailureText(comm->OpenStatus());
    comm->Close();
    return {};
}

}  // namespace

std::vector<std::string> PortOpenProblems(const std::vector<std::string>& ports)
{
    std::vector<std::string> problems(ports.size());
    std::vector<std::thread> tries;
    for (std::size_t i = 0; i < ports.size(); ++i)
        tries.emplace_back([&problems, &ports, i] { problems[i] = OpenProblem(ports[i]); });
    // The threads refer to problems and ports, so all must end before the return.
    for (std::thread& attempt : tries)
        attempt.join();
    return problems;
}

}  // namespace upgradectl
