#pragma once
// For tests of the served line: a client of the events stream that reads them as a browser
// would (every deadline honoured), and a JSON GET with its status.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace servetest {

struct SseEvent {
    std::string id, type, data;
    nlohmann::json Json() const { return nlohmann::json::parse(data); }
};

// Reads /api/events on 127.0.0.1:`port` until `enough` says so, the stream ends or `limit`
// passes (the server's comments on a quiet stream let the deadline be checked).
inline std::vector<SseEvent> ReadEvents(int port, const httplib::Headers& headers,
                                        const std::function<bool(const std::vector<SseEvent>&)>& enough,
                                        std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(limit);
    std::vector<SseEvent> events;
    std::string buffer;
    client.Get("/api/events", headers, [&](const char* data, std::size_t size) {
        buffer.append(data, size);
        for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
            SseEvent event;
            std::size_t at = 0;
            while (at < end) {
                const std::size_t lineEnd = buffer.find('\n', at);
                const std::string line = buffer.substr(at, std::min(lineEnd, end) - at);
                at = std::min(lineEnd, end) + 1;
                if (line.rfind("id: ", 0) == 0)
                    event.id = line.substr(4);
                else if (line.rfind("event: ", 0) == 0)
                    event.type = line.substr(7);
                else if (line.rfind("data: ", 0) == 0)
                    event.data = line.substr(6);
            }
            if (!event.type.empty())
                events.push_back(event);
        }
        return !enough(events) && std::chrono::steady_clock::now() < deadline;
    });
    return events;
}

struct Answer {
    int status = 0;
    std::string contentType;
    nlohmann::json body;
};

inline Answer Ask(int port, const std::string& method, const std::string& path, const httplib::Headers& headers = {})
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(30));
    httplib::Result result = method == "GET"      ? client.Get(path.c_str(), headers)
                             : method == "POST"   ? client.Post(path.c_str(), headers, "x", "text/plain")
                             : method == "DELETE" ? client.Delete(path.c_str(), headers)
                                                  : client.Put(path.c_str(), headers, "x", "text/plain");
    Answer answer;
    if (!result)
        return answer;
    answer.status = result->status;
    answer.contentType = result->get_header_value("Content-Type");
    answer.body = nlohmann::json::parse(result->body, nullptr, false);
    return answer;
}

}  // namespace servetest
