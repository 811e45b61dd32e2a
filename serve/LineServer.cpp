/*
 * Serves the page and a read-only JSON view of the live log over HTTP, on threads of its own.
 * Admit looks at each request before the routes do; /api/line and /api/units answer once, while
 * /api/events keeps its connection open and feeds it from the log by a cursor. Start binds and
 * then runs the library's loop in the background; Stop closes the log first so that open streams
 * end, then joins. Handlers run on pool threads, so what they change here is an atomic counter and
 * notes kept under a lock.
 */
#include "LineServer.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "LinePage.h"
#include "records/IsoTime.h"

namespace KelmorToolSet {

using nlohmann::ordered_json;

namespace {

constexpr std::size_t kDefaultUnits = 100;
constexpr std::size_t kMostUnits = 1000;
// A request that is no GET carries nothing the server reads.
constexpr std::size_t kMostPayload = 1024;

const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void SendJson(httplib::Response& res, int status, const ordered_json& body)
{
    res.status = status;
    // Bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw on them.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& error)
{
    SendJson(res, status, ordered_json{{"error", error}, {"status", status}});
}

std::string Peer(const httplib::Request& req)
{
    return req.remote_addr + ":" + std::to_string(req.remote_port);
}

// The parameters a path takes; false (and a 400 said) for any other.
bool OnlyParameters(const httplib::Request& req, httplib::Response& res, std::initializer_list<const char*> known)
{
    for (const auto& [name, value] : req.params) {
        bool ok = false;
        for (const char* allowed : known)
            ok = ok || name == allowed;
        if (!ok) {
            SendError(res, 400, "unknown parameter \"" + name + "\"");
            return false;
        }
    }
    return true;
}

// Words for what the library itself refused (a request it could not read, one too long).
std::string ErrorWords(int status)
{
    switch (status) {
    case 404:
        return "no such page";
    case 413:
    case 414:
    case 431:
        return "the request is too long";
    default:
        return status < 500 ? "bad request" : "the request could not be answered";
    }
}

// One SSE event; `data` is one line of JSON.
std::string EventText(const std::string& id, const std::string& type, const std::string& data)
{
    // The blank line ends the event, and a line break inside `data` would cut its JSON in two.
    return "id: " + id + "\nevent: " + type + "\ndata: " + data + "\n\n";
}

}  // namespace

struct LineServer::Impl {
    Impl(LiveLog& log, ServeSettings settings) : log(log), settings(std::move(settings)) {}

    LiveLog& log;
    ServeSettings settings;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<unsigned> streams{0};
    std::mutex notesLock;
    std::vector<std::string> notes;

    void Note(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(notesLock);
        notes.push_back(text);
    }

    // Methods, hosts and the token, before any route.
    httplib::Server::HandlerResponse Admit(const httplib::Request& req, httplib::Response& res)
    {
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET");
            SendError(res, 405, "only GET is served: nothing here changes the station");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Without a token, only requests whose Host header names a loopback host go on; one that
        // came under another name gets 403. With a token the station may be reached by other
        // names, so the check is off.
        if (!settings.token && !IsLoopbackHost(HostOfHeader(req.get_header_value("Host")))) {
            SendError(res, 403, "this station serves loopback names only (give it a token to serve more)");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only /api/ paths ask for the token: the page, its script and its style have to load
        // without it, or there would be no form to type it into.
        if (settings.token && req.path.rfind("/api/", 0) == 0 &&
            !BearerMatches(req.get_header_value("Authorization"), *settings.token)) {
            res.set_header("WWW-Authenticate", "Bearer");
            SendError(res, 401, "sign in: this station asks for its token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void Page(const std::string& body, const char* type, httplib::Response& res)
    {
        res.set_header("Content-Security-Policy", kPagePolicy);
        res.set_content(body, type);
    }

    void Units(const httplib::Request& req, httplib::Response& res)
    {
        if (!OnlyParameters(req, res, {"since", "limit"}))
            return;
        std::string since;
        if (req.has_param("since")) {
            const auto when = ParseIsoTime(req.get_param_value("since"), TimeBound::Start);
            if (!when)
                return SendError(res, 400, "since must be a time such as 2026-12-15T07:16:13Z");
            // Written back in one form, so the log gets the same text however the client wrote the
            // time.
            since = FormatIsoTime(*when);
        }
        std::size_t limit = kDefaultUnits;
        if (req.has_param("limit")) {
            const std::string text = req.get_param_value("limit");
            // Checked before std::stoul, which would throw on no digits or on a number too large.
            // "0" and "1001" fail the range, "10000" the length; "0050" passes as 50. The four
            // digits go with kMostUnits and have to grow with it beyond 9999.
            const bool digits = !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoul(text) < 1 || std::stoul(text) > kMostUnits)
                return SendError(res, 400, "limit must be a number from 1 to " + std::to_string(kMostUnits));
            limit = std::stoul(text);
        }
        ordered_json body = {{"units", ordered_json::array()}};
        for (ordered_json& row : log.Rows(since, limit))
            body["units"].push_back(std::move(row));
        SendJson(res, 200, body);
    }

    void Events(const httplib::Request& req, httplib::Response& res);

    void Routes()
    {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return Admit(req, res); });
        server.Get("/", [this](const httplib::Request&, httplib::Response& res) { Page(LinePageHtml(), "text/html; charset=utf-8", res); });
        server.Get("/line.js", [this](const httplib::Request&, httplib::Response& res) { Page(LinePageScript(), "text/javascript; charset=utf-8", res); });
        server.Get("/line.css", [this](const httplib::Request&, httplib::Response& res) { Page(LinePageStyle(), "text/css; charset=utf-8", res); });
        server.Get("/api/line", [this](const httplib::Request& req, httplib::Response& res) {
            if (OnlyParameters(req, res, {}))
                SendJson(res, 200, log.Line());
        });
        server.Get("/api/units", [this](const httplib::Request& req, httplib::Response& res) { Units(req, res); });
        server.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) { Events(req, res); });
        // Whatever a route or the library refused, the answer is JSON.
        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            // The library comes here for the routes' own errors too; a body already set is kept,
            // so their more exact words reach the client.
            if (res.body.empty())
                SendError(res, res.status, ErrorWords(res.status));
        });
        server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            SendError(res, 500, "the request could not be answered");
        });
    }
};

// The stream starts where the client says it was (Last-Event-ID); without one, or when what it
// missed is gone, with the whole line as a "line" event, then each event as it comes.
void LineServer::Impl::Events(const httplib::Request& req, httplib::Response& res)
{
    if (!OnlyParameters(req, res, {}))
        return;
    struct Stream {
        uint64_t cursor = 0;
        bool fromLine = true;  // send the whole line first
        bool started = false;
        std::string peer;
    };
    // Shared, because the library calls the provider again and again after this method has
    // returned, and a std::function has to be copyable.
    auto stream = std::make_shared<Stream>();
    stream->peer = Peer(req);
    if (req.has_header("Last-Event-ID")) {
        const std::string id = req.get_header_value("Last-Event-ID");
        // An id with this run's prefix that gives no number is refused. One from another run is no
        // error: when it gives no number either, the stream starts with the whole line.
        if (id.rfind(log.Run() + "-", 0) == 0 && !log.NumberOf(id))
            return SendError(res, 400, "Last-Event-ID is not an id this station gave");
        if (const auto number = log.NumberOf(id)) {
            stream->cursor = *number;
            stream->fromLine = false;
        }
    }
    // Adding and testing in one step keeps two clients from both taking the last place. With a
    // limit of 4, the fifth gets 4 back, is refused and returns its place.
    if (streams.fetch_add(1) >= settings.streams) {
        --streams;
        return SendError(res, 503, "too many clients on the events; try again later");
    }
    res.set_header("X-Accel-Buffering", "no");
    // The provider is called for one batch at a time, until it reports done or returns false. The
    // last function runs when the response ends, whichever way, and gives the stream's place back.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
            if (log.Closed()) {
                sink.done();
                return true;
            }
            std::string text;
            LiveBatch batch = log.After(stream->cursor);
            // A client already being served that lost events is cut off, not patched up. When it
            // comes back with its last id, the new stream has not started yet and may open with
            // the whole line instead.
            if (batch.missed && stream->started) {
                Note("web: events client " + stream->peer + " fell behind the station; dropped");
                return false;
            }
            if (stream->fromLine || batch.missed) {
                const ordered_json line = log.Line();
                // The line carries the id of the event it is up to date with. The cursor moves
                // there and the log is read again, since the first batch was taken from the old
                // cursor: what the line already shows is not sent twice, and what came after it
                // follows in the same write.
                const std::string id = line["event_id"];
                text += EventText(id, "line", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                stream->cursor = *log.NumberOf(id);
                stream->fromLine = false;
                batch = log.After(stream->cursor);
            }
            for (const LiveEvent& event : batch.events) {
                text += EventText(log.IdOf(event.number), event.type, event.data);
                stream->cursor = event.number;
            }
            if (text.empty()) {
                // Nothing to send, so wait for up to keepAlive. When an event comes, this turn
                // returns without writing and the next one collects all that gathered during the
                // sleep.
                if (log.WaitAfter(stream->cursor, settings.keepAlive)) {
                    // What else happens meanwhile goes in the same write: a client costs a
                    // wake-up and a write per batch, not per event.
                    std::this_thread::sleep_for(settings.batch);
                    return true;
                }
                if (log.Closed()) {
                    sink.done();
                    return true;
                }
                // A line starting with a colon is a comment in SSE, which the page skips. Writing
                // it on a quiet line also shows whether the client is still there.
                text = ": still here\n\n";
            }
            if (!text.empty() && !sink.write(text.data(), text.size())) {
                Note("web: events client " + stream->peer + " went away or stopped reading; dropped");
                return false;
            }
            // Set only after a write went through: until then a client that missed events can
            // still be given the whole line.
            stream->started = true;
            return true;
        },
        [this](bool) { --streams; });
}

LineServer::LineServer(LiveLog& log, ServeSettings settings) : impl_(std::make_unique<Impl>(log, std::move(settings))) {}

LineServer::~LineServer()
{
    Stop();
}

void LineServer::Start()
{
    Impl& impl = *impl_;
    // Refused before anything is bound: an address other than loopback needs a token.
    if (!impl.settings.address.loopback && !impl.settings.token)
        throw std::runtime_error("serving " + impl.settings.address.host +
                                 " beyond this machine needs --serve-token FILE (or serve on 127.0.0.1)");
    impl.Routes();
    // An open stream holds its pool thread for as long as it lasts, so eight more are kept for
    // other requests: 16 streams make 24 threads.
    const unsigned threads = impl.settings.streams + 8;
    impl.server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    impl.server.set_payload_max_length(kMostPayload);
    // The library takes seconds and microseconds apart: 2500 ms becomes 2 and 500000.
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(impl.settings.writeLimit).count();
    impl.server.set_write_timeout(static_cast<time_t>(limit / 1000000), static_cast<time_t>(limit % 1000000));
    impl.server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                     {"Cache-Control", "no-store"},
                                     {"Referrer-Policy", "no-referrer"},
                                     {"X-Frame-Options", "DENY"}});
    // Port 0 lets the system choose a free port, which Port() then reports; a failed bind leaves a
    // value below 1 and ends in the throw.
    if (impl.settings.address.port == 0)
        impl.port = impl.server.bind_to_any_port(impl.settings.address.host);
    else if (impl.server.bind_to_port(impl.settings.address.host, impl.settings.address.port))
        impl.port = impl.settings.address.port;
    else
        impl.port = -1;
    if (impl.port <= 0)
        throw std::runtime_error("cannot listen on " + impl.settings.address.host + ":" +
                                 std::to_string(impl.settings.address.port));
    // Binding was done on the caller's thread, so its failure is thrown from Start. The thread
    // holds a reference to Impl, which Stop's join keeps valid until the loop has ended.
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // The library's stop does nothing before its loop runs: a Stop right after Start would
    // wait for ever on a server that then listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!impl.server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int LineServer::Port() const
{
    return impl_->port;
}

std::vector<std::string> LineServer::TakeNotes()
{
    // The exchange under the lock leaves an empty list behind, so each note is handed out once.
    std::lock_guard<std::mutex> hold(impl_->notesLock);
    return std::exchange(impl_->notes, {});
}

void LineServer::Stop()
{
    // Makes a second Stop, or one without a Start, do nothing; the destructor relies on it after
    // an explicit Stop.
    if (!impl_->thread.joinable())
        return;
    // Closing comes first: the streams' providers look at Closed() to finish, and the join waits
    // for the requests still being served.
    impl_->log.Close();
    impl_->server.stop();
    impl_->thread.join();
}

}  // namespace KelmorToolSet
