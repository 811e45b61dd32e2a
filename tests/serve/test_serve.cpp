// The served line over real sockets on loopback: what it refuses and how, the token, the
// documents against the station's own views, a client that reconnects, and one that stops
// reading. The station runs on lines in memory (StationFlow); the server is the real one.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "ServeTestSupport.h"
#include "serve/LineJson.h"
#include "serve/LineServer.h"
#include "serve/LiveLog.h"
#include "station/LineView.h"
#include "support/TempDir.h"
#include "support/lines/StationFlow.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;
using nlohmann::json;
using servetest::Ask;
using servetest::ReadEvents;
using servetest::SseEvent;
using testsupport::StationFlow;

namespace {

// The address and token helpers are tested as plain functions, the rest through a LineServer on a
// port the system picks. There a LiveLog stands between the two sides: the test fills it with
// Publish, AddRow or PostUnitEnd, and Ask, ReadEvents or a bare socket plays the client. Event ids
// join the log's first argument and a running number, as in "41-3", and the reconnect test depends
// on both halves. Each server test has a log of its own, so its numbering starts afresh.
const std::string kToken = "a-token-of-thirty-two-characters";

// Port 0 lets the system choose a free port, so a test must take the real one from Port() after
// Start.
ServeSettings Loopback()
{
    ServeSettings settings;
    settings.address = ParseServeAddress("127.0.0.1:0");
    settings.keepAlive = 200ms;  // lets a reader check its deadline on a quiet stream
    return settings;
}

// What a front end does after each event and look: every slot's view and the totals.
void Publish(LiveLog& log, const Station& station)
{
    // FollowAll comes before any view or total is read, and the same `now` is used throughout, so
    // slots and totals agree with each other.
    LineViews views(station, 1);
    const auto now = LineViews::Clock::now();
    views.FollowAll(now);
    for (std::size_t i = 0; i < station.Lines().size(); ++i)
        log.UpdateSlot(i, SlotJson(i, views.View(static_cast<int32_t>(i), now)));
    log.UpdateTotals(TotalsJson(views.Totals(now)));
}

// Both ends are included: 4 to 9 posts six events. On a log that has had no other events, unit n
// also gets event number n, which the reconnect test counts on.
void PostUnits(LiveLog& log, int from, int to)
{
    for (int n = from; n <= to; ++n)
        log.PostUnitEnd(json{{"n", n}});
}

// Order and repeats are kept, so comparing the result with a plain list shows a lost, doubled or
// misplaced unit. Events of other types, such as the whole line, are left out.
std::vector<int> UnitNumbers(const std::vector<SseEvent>& events)
{
    std::vector<int> numbers;
    for (const SseEvent& event : events)
        if (event.type == "unit")
            numbers.push_back(event.Json()["n"]);
    return numbers;
}

}  // namespace

TEST(ServeAddress, ReadsAddressesAndTellsLoopback)
{
    struct Case {
        std::string text;
        std::string host;
        int port;
        bool loopback;
    };
    const Case good[] = {{"127.0.0.1:8080", "127.0.0.1", 8080, true}, {"127.3.2.1:0", "127.3.2.1", 0, true},
                         {"localhost:80", "localhost", 80, true},     {"[::1]:8080", "::1", 8080, true},
                         {"0.0.0.0:8080", "0.0.0.0", 8080, false},    {"192.0.2.7:65535", "192.0.2.7", 65535, false},
                         {"line3.example:8080", "line3.example", 8080, false},
                         {"127.0.0.1.example:80", "127.0.0.1.example", 80, false}};
    for (const Case& c : good) {
        const ServeAddress address = ParseServeAddress(c.text);
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
        EXPECT_EQ(address.loopback, c.loopback) << c.text;
    }
    // In turn: no colon, no host, no port, a port one above the highest, a port that is not a
    // number, an IPv6 address without brackets, and a bracket left open.
    for (const char* bad : {"8080", ":8080", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:http", "::1:8080", "[::1:8080"})
        EXPECT_THROW(ParseServeAddress(bad), std::invalid_argument) << bad;
    // The port may be missing from a Host header, unlike in an address to serve on.
    const std::pair<const char*, const char*> hosts[] = {
        {"localhost:8080", "localhost"}, {"[::1]:8080", "::1"}, {"127.0.0.1", "127.0.0.1"}, {"evil.example:80", "evil.example"}};
    for (const auto& [header, host] : hosts)
        EXPECT_EQ(HostOfHeader(header), host) << header;
}

TEST(ServeAddress, TokenFileAndBearer)
{
    TempDir dir;
    // Only the first line counts, without the spaces before it or the carriage return after it, so
    // a file saved with Windows line ends gives the same token.
    EXPECT_EQ(ReadServeToken(dir.Write("token", "  " + kToken + "\r\nsecond line\n")), kToken);
    EXPECT_THROW(ReadServeToken(dir.Write("short", "short-token\n")), std::runtime_error);
    EXPECT_THROW(ReadServeToken(dir.Path("missing")), std::runtime_error);
    // This looks only at the wording of the error; that a short token throws is asserted above.
    try {
        ReadServeToken(dir.Write("short2", "sekrit-word\n"));
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).find("sekrit"), std::string::npos) << "the words never hold the token";
    }
    EXPECT_TRUE(BearerMatches("Bearer " + kToken, kToken));
    // The match has to be exact: a missing or different scheme, a lower-case "bearer", one
    // character too many or too few, and an empty token all fail.
    const std::string wrong[] = {"", kToken, "Basic " + kToken, "Bearer " + kToken + "x",
                                 "Bearer " + kToken.substr(1), "bearer " + kToken, "Bearer "};
    for (const std::string& header : wrong)
        EXPECT_FALSE(BearerMatches(header, kToken)) << header;
}

TEST(LineServer, BadRequestsGetJsonErrors)
{
    LiveLog log("7", 64, 64);
    LineServer server(log, Loopback());
    server.Start();
    const int port = server.Port();
    struct Case {
        std::string method, path;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"POST", "/api/line", {}, 405},
        {"DELETE", "/api/units", {}, 405},
        {"PUT", "/", {}, 405},
        {"GET", "/api/units?limit=0", {}, 400},
        {"GET", "/api/units?limit=1001", {}, 400},
        {"GET", "/api/units?limit=ten", {}, 400},
        {"GET", "/api/units?since=yesterday", {}, 400},
        {"GET", "/api/units?sort=id", {}, 400},
        {"GET", "/api/line?x=1", {}, 400},
        {"GET", "/api/events", {{"Last-Event-ID", "7-x"}}, 400},
        {"GET", "/nowhere", {}, 404},
        {"GET", "/api/line", {{"Host", "rebound.example:8080"}}, 403},
    };
    for (const Case& c : cases) {
        const servetest::Answer answer = Ask(port, c.method, c.path, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(answer.contentType, "application/json") << c.method << " " << c.path;
        // Ask parses without throwing, so a body that is not JSON arrives as a discarded value.
        // is_object() is then false and the lookup of "error" is not reached.
        EXPECT_TRUE(answer.body.is_object() && answer.body["error"].is_string()) << c.method << " " << c.path;
    }

    // A request the HTTP library cannot read at all, then the server still answers.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string garbage = "\x01\x02 not http at all\r\n\r\n";
    ASSERT_EQ(write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
    // With this limit a server that stays silent makes read() fail after 30 seconds instead of
    // blocking the test for good.
    timeval wait{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char reply[512] = {};
    // One byte less than the zeroed buffer is read, so the reply always ends in a null and can be
    // made into a string.
    const ssize_t got = read(fd, reply, sizeof reply - 1);
    close(fd);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 400", 0), 0u) << reply;
    EXPECT_EQ(Ask(port, "GET", "/api/line").status, 200);
}

TEST(LineServer, BeyondLoopbackOnlyWithTheToken)
{
    LiveLog log("7", 64, 64);
    ServeSettings open = Loopback();
    open.address = ParseServeAddress("0.0.0.0:0");
    EXPECT_THROW(LineServer(log, open).Start(), std::runtime_error);

    ServeSettings guarded = open;
    guarded.token = kToken;
    LineServer server(log, guarded);
    server.Start();
    struct Case {
        std::string path, authorization;
        int status;
    };
    const Case cases[] = {
        {"/api/line", "", 401},
        {"/api/units", "Bearer wrong-token-of-some-length", 401},
        {"/api/events", "Basic " + kToken, 401},
        {"/api/line", "Bearer " + kToken, 200},
        {"/api/units", "Bearer " + kToken, 200},
        {"/", "", 200},  // the page holds no data; it asks for the token itself
    };
    for (const Case& c : cases) {
        // A name that is not loopback has to pass here: the cases with the right token expect 200,
        // where a loopback server answers 403 to a foreign Host.
        httplib::Headers headers = {{"Host", "line3.example:8080"}};
        // An empty string in a case means that no Authorization header is sent at all, not an
        // empty one.
        if (!c.authorization.empty())
            headers.emplace("Authorization", c.authorization);
        const servetest::Answer answer = Ask(server.Port(), "GET", c.path, headers);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.authorization;
    }
}

TEST(LineServer, DocumentsAreTheStationsViewsAndRows)
{
    StationFlow::Setup setup;
    setup.ports = {"slot 1=P1", "slot 2=P2", "slot 3=P3"};
    StationFlow flow(setup);
    // One unit ends well, one fails and one is left unfinished, which gives the totals of one each
    // that are checked below.
    flow.Unit(0).Upgrade("Serial: SN-0001\r\n");
    flow.Unit(1).Upgrade("Serial: SN-0002\r\n", true);
    flow.Unit(2).Ask();  // under way

    LiveLog log("7", 64, 64);
    log.SetHead(HeadJson("bench-3", Recording{}));
    Publish(log, flow.station());
    const std::string rows[][2] = {{"2026-12-15T07:00:00.000Z", "a"}, {"2026-12-15T08:00:00.000Z", "b"},
                                   {"2026-12-15T09:00:00.000Z", "c"}};
    // Rows go in oldest first; the queries below expect them newest first.
    for (const auto& [at, unit] : rows)
        log.AddRow(at, json{{"started_at", at}, {"unit_id", unit}});
    LineServer server(log, Loopback());
    server.Start();

    const servetest::Answer line = Ask(server.Port(), "GET", "/api/line");
    ASSERT_EQ(line.status, 200);
    EXPECT_EQ(line.body["station"], "bench-3");
    // These views are made from the station itself, not from the log, so a field lost or altered
    // between Publish and the HTTP answer shows up as a difference.
    LineViews views(flow.station(), 1);
    views.FollowAll(LineViews::Clock::now());
    ASSERT_EQ(line.body["slots"].size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        const LineView view = views.View(i, LineViews::Clock::now());
        const json& slot = line.body["slots"][static_cast<std::size_t>(i)];
        EXPECT_EQ(slot["slot"], view.slot);
        EXPECT_EQ(slot["word"], view.word);
        EXPECT_EQ(slot["text"], view.text);
        EXPECT_EQ(slot["colour"], ColourName(view.colour));
        EXPECT_EQ(slot["percent"], view.percent);
        EXPECT_EQ(slot["unit_id"], view.unitId);
        EXPECT_EQ(slot["ok"], view.ok);
        EXPECT_EQ(slot["failed"], view.failed);
    }
    // The loop above would also pass if the views and the document were wrong in the same way, so
    // the outcomes are spelled out here.
    EXPECT_EQ(line.body["slots"][0]["colour"], "ok");
    EXPECT_EQ(line.body["slots"][1]["colour"], "failed");
    EXPECT_NE(line.body["slots"][1]["brief"].get<std::string>().find("Flash write error"), std::string::npos);
    EXPECT_EQ(line.body["slots"][2]["colour"], "under-way");
    EXPECT_EQ(line.body["totals"]["ok"], 1);
    EXPECT_EQ(line.body["totals"]["failed"], 1);
    EXPECT_EQ(line.body["totals"]["under_way"], 1);

    // `limit` keeps the newest rows, and `since` includes its own moment: 08:00Z, written without
    // seconds, still takes in the row of 08:00:00.000Z. One millisecond after the last row gives
    // an empty list with status 200, not an error.
    const std::pair<std::string, std::vector<std::string>> queries[] = {
        {"/api/units", {"c", "b", "a"}},
        {"/api/units?limit=2", {"c", "b"}},
        {"/api/units?since=2026-12-15T08:00Z", {"c", "b"}},
        {"/api/units?since=2026-12-15T09:00:00.001Z", {}},
    };
    for (const auto& [path, expected] : queries) {
        const servetest::Answer units = Ask(server.Port(), "GET", path);
        ASSERT_EQ(units.status, 200) << path;
        std::vector<std::string> got;
        for (const json& row : units.body["units"])
            got.push_back(row["unit_id"]);
        EXPECT_EQ(got, expected) << path;
    }
}

TEST(LineServer, AClientThatReconnectsWithItsLastIdMissesNothing)
{
    LiveLog log("41", 16, 16);
    LineServer server(log, Loopback());
    server.Start();
    PostUnits(log, 1, 3);
    // `count` is copied into the inner lambda, which outlives this call. The test is >= because
    // ReadEvents takes in every complete event of a chunk before it asks, so more than `count` may
    // have arrived.
    const auto untilUnits = [](std::size_t count) {
        return [count](const std::vector<SseEvent>& events) { return UnitNumbers(events).size() >= count; };
    };

    // From the start of the run: the first three, then the client goes.
    const std::vector<SseEvent> first = ReadEvents(server.Port(), {{"Last-Event-ID", "41-0"}}, untilUnits(3), 30s);
    ASSERT_EQ(UnitNumbers(first), (std::vector<int>{1, 2, 3}));
    const std::string lastSeen = first.back().id;
    // The numbers start at 1, so "41-0" above stood for the place before the first event, and the
    // third unit has number 3.
    EXPECT_EQ(lastSeen, "41-3");

    // What happened while it was away comes next, in order, once.
    PostUnits(log, 4, 9);
    // Six are awaited because 4 to 9 were posted while no client was connected; they can only come
    // from what the log kept.
    const std::vector<SseEvent> second = ReadEvents(server.Port(), {{"Last-Event-ID", lastSeen}}, untilUnits(6), 30s);
    EXPECT_EQ(UnitNumbers(second), (std::vector<int>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(second.front().type, "unit") << "no whole line when nothing was missed";

    // A place the log no longer holds, or another run's (the station started again): the
    // whole line first, then on from there.
    PostUnits(log, 10, 40);
    // The empty string stands for a client that sends no Last-Event-ID. In all three cases the
    // line carries the newest id, 41-40, so a client that resumes from it continues with event 41.
    for (const std::string& id : {std::string("41-9"), std::string("40-9"), std::string()}) {
        const std::vector<SseEvent> resumed = ReadEvents(
            server.Port(), id.empty() ? httplib::Headers{} : httplib::Headers{{"Last-Event-ID", id}},
            [](const std::vector<SseEvent>& events) { return !events.empty(); }, 30s);
        ASSERT_FALSE(resumed.empty()) << id;
        EXPECT_EQ(resumed.front().type, "line") << id;
        EXPECT_EQ(resumed.front().id, "41-40") << id;
        EXPECT_EQ(resumed.front().Json()["event_id"], "41-40") << id;
    }
}

TEST(LineServer, AClientThatStopsReadingIsDroppedOnce)
{
    LiveLog log("5", 64, 64);
    ServeSettings settings = Loopback();
    // A short write limit makes the server give up on the stalled client soon, well within the
    // minute allowed below.
    settings.writeLimit = 500ms;
    LineServer server(log, settings);
    server.Start();

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    // A small receive buffer, set before connect, fills after a few events, so the server's writes
    // soon stall.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));

    // The station goes on posting; the client reads nothing.
    std::vector<std::string> notes;
    const std::string reason(1000, 'r');
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int n = 0; notes.empty() && std::chrono::steady_clock::now() < deadline; ++n) {
        log.PostUnitEnd(json{{"n", n}, {"reason", reason}});
        // Every fiftieth event (n = 49, 99, ...) the loop pauses to let the server's threads work
        // and then collects notes; the first note ends it.
        if (n % 50 == 49) {
            std::this_thread::sleep_for(20ms);
            notes = server.TakeNotes();
        }
    }
    ASSERT_EQ(notes.size(), 1u) << "dropped within a minute, and said once";
    EXPECT_NE(notes[0].find("dropped"), std::string::npos) << notes[0];
    // One second is twice the write limit, time enough for a second note about the same client to
    // turn up if there were one.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(server.TakeNotes().empty());
    close(fd);
    // Others are served as before.
    EXPECT_EQ(Ask(server.Port(), "GET", "/api/line").status, 200);
    const auto got = ReadEvents(server.Port(), {}, [](const std::vector<SseEvent>& e) { return !e.empty(); }, 30s);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().type, "line");
}
