// The Windows build has no HTTP library yet: a station asked to serve says so and stops.
#include "serve/LineServer.h"

#include <stdexcept>

namespace KelmorToolSet {

struct LineServer::Impl {};

LineServer::LineServer(LiveLog&, ServeSettings) {}

LineServer::~LineServer() = default;

void LineServer::Start()
{
    throw std::runtime_error("this Windows build serves no web page; run the station on Linux to use --serve");
}

int LineServer::Port() const
{
    return -1;
}

std::vector<std::string> LineServer::TakeNotes()
{
    return {};
}

void LineServer::Stop() {}

}  // namespace KelmorToolSet
