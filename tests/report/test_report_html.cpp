// The report page as a supervisor opens it: written by ReportHtml, loaded from a file by the
// real headless Chromium with every connection sent to a listener of the test's own, and its
// DOM read back once the page's script has drawn it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/ReportHtml.h"
#include "report/ReportPageText.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

using KelmorToolSet::JsonElementText;
using KelmorToolSet::ReportHtml;
using KelmorToolSet::ScriptElementText;
using nlohmann::json;

namespace {

// Both the skip check and the browser's command line use this path, so the program tested for is
// the one that is run.
const std::string kChromium = "/usr/bin/chromium";
// The UTF-8 bytes of U+2014, a long dash, which the page shows where the document holds null.
const std::string kDash = "\xE2\x80\x94";

// Strings from receivers and operators that would be markup if the page ever took them as such.
const std::string kScriptReason = "</script><script>alert(1)</script>";
// Opens a comment that would swallow the rest of the page, and an image whose error handler would
// run script. It stands as a port's label in three places of the document.
const std::string kCommentLabel = "<!-- slot 2 <img src=x onerror=alert(2)>";
// The quote and the bracket would end an attribute and its tag if the value were ever pasted into
// one.
const std::string kMarkupVersion = "SW0204\"><b>bold</b>";
const std::string kAmpersandUnit = "U&1<br>";

// A proxy on loopback that the browser sends every connection to. It answers each at once
// with 502 (a browser kept waiting on an answer never lets the page finish), and keeps the
// first line of each request ("CONNECT host:443 HTTP/1.1", "GET http://host/... HTTP/1.1").
class ProxyTrap {
public:
    // The thread starts last, from the constructor's body: by then every member is constructed,
    // including those declared after thread_, and the socket is listening, so Serve finds all it
    // uses ready.
    ProxyTrap()
    {
        // SOCK_CLOEXEC keeps the listener out of programs started from the test; otherwise a
        // browser could hold the port open after this object is gone.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The port in address is still zero, so bind lets the kernel choose a free one and
        // getsockname then reads which it was. The steps run left to right and stop at the first
        // that fails.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 64) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the loop, join waits until Serve has left it, and only then
    // is the descriptor closed. Closed earlier, its number could be polled after it was gone or
    // given to something else. An idle loop notices the flag within about 100 ms.
    ~ProxyTrap()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    // The thread holds this object's address and the descriptor has one owner, so a copy would
    // close it twice.
    ProxyTrap(const ProxyTrap&) = delete;
    ProxyTrap& operator=(const ProxyTrap&) = delete;

    int Port() const { return port_; }

    // Returns a copy made under the lock, since Serve may add a request while the caller is still
    // reading.
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Runs on thread_ and takes one connection at a time: accept, read the first line, refuse,
    // close, record.
    void Serve()
    {
        while (!stop_) {
            pollfd wait{fd_, POLLIN, 0};
            // The short wait is what lets the loop see stop_ when nobody connects. A timeout (0)
            // and an error such as an interrupted call (-1) both just go round again.
            if (poll(&wait, 1, 100) <= 0)
                continue;
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const std::string request = FirstLine(client);
            // The zero length and "Connection: close" tell the browser that the answer is
            // complete. The terminating zero is not sent, hence the minus one. MSG_NOSIGNAL turns
            // a client that has already hung up into a failed send, where a SIGPIPE would end the
            // whole test program.
            static const char kRefusal[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!send(client, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
            close(client);
            // Taken only after the network work, so a slow client never keeps Requests waiting.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
    }

    static std::string FirstLine(int client)
    {
        pollfd wait{client, POLLIN, 0};
        char buffer[512];
        // A timeout gives 0 and a failed read -1; both become an empty text on the next line.
        const ssize_t n = poll(&wait, 1, 2000) > 0 ? read(client, buffer, sizeof buffer) : 0;
        const std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        // A silent connection still gets an entry, so it counts as the browser reaching out. With
        // no line end in the text, find_first_of gives npos and substr keeps all of it.
        return text.empty() ? "(a connection that sent nothing)" : text.substr(0, text.find_first_of("\r\n"));
    }

    int fd_ = -1;
    int port_ = 0;
    // Written by the destructor's thread and read by Serve without the mutex, so it has to be
    // atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards requests_; mutable so that the const Requests can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Chromium's own services (update checks, the account list, network time) reach these hosts
// whatever it is told on its command line; a page fetching anything else is the page's doing.
bool FromTheBrowserItself(const std::string& request)
{
    static const std::regex kOwnServices(
        R"(^[A-Z]+ (http://)?([a-z0-9-]+\.)*(google\.com|googleapis\.com|gvt1\.com)[:/ ])");
    return std::regex_search(request, kOwnServices);
}

// What one browser run left behind. The DOM is the browser's standard output, and Dom() returns a
// reference into this object, so the object must outlive what is read from it.
struct Rendered {
    testsupport::ProcessResult browser;
    std::vector<std::string> requests;  // what the page asked the network for
    const std::string& Dom() const { return browser.out; }
};

// Opens the page from a file in a fresh profile and home, lets its script run, and returns
// the DOM. Chromium may take many seconds to start on a loaded machine.
Rendered Render(const std::string& html)
{
    TempDir dir;
    const std::string page = dir.Write("report.html", html);
    std::filesystem::create_directories(dir.Path("home"));
    // Listening before the command line is built, because the port goes into it, and alive until
    // the browser has ended and the requests are copied.
    ProxyTrap proxy;
    // Chromium by default goes round a proxy for loopback addresses; "<-loopback>" takes that
    // exception away, so those connections reach the trap too. The virtual time budget lets the
    // page's timers run through five seconds without waiting for them, and --dump-dom then prints
    // the DOM to standard output.
    const std::vector<std::string> argv = {
        kChromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + dir.Path("profile"),
        "--no-first-run", "--disable-extensions", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--disable-default-apps",
        "--proxy-server=http://127.0.0.1:" + std::to_string(proxy.Port()), "--proxy-bypass-list=<-loopback>",
        "--virtual-time-budget=5000", "--dump-dom", "file://" + page};
    // Points the browser's settings and caches into the temporary directory, so nothing from the
    // account running the tests changes the result.
    const std::vector<std::string> env = {"HOME=" + dir.Path("home"), "XDG_CONFIG_HOME=" + dir.Path("home/.config"),
                                          "XDG_CACHE_HOME=" + dir.Path("home/.cache")};
    // A braced list is evaluated from left to right, so the browser has ended before the requests
    // are copied. As ordinary function arguments the two could run in either order.
    Rendered rendered{testsupport::RunProcess(argv, env, 120), proxy.Requests()};
    rendered.requests.erase(
        std::remove_if(rendered.requests.begin(), rendered.requests.end(), FromTheBrowserItself),
        rendered.requests.end());
    return rendered;
}

// ---- reading the dumped DOM --------------------------------------------------------------

std::string DecodeEntities(const std::string& text)
{
    // The text is decoded in a single pass, so what an entity yields is never decoded again:
    // "&amp;lt;" becomes "&lt;" and not "<".
    static const std::pair<std::string, std::string> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
    std::string decoded;
    for (std::size_t at = 0; at < text.size();) {
        const auto* entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                          [&](const auto& e) { return text.compare(at, e.first.size(), e.first) == 0; });
        if (entity != std::end(kEntities)) {
            decoded += entity->second;
            at += entity->first.size();
        } else {
            // Anything not in the table, an unknown entity included, is copied unchanged one byte
            // at a time.
            decoded += text[at++];
        }
    }
    return decoded;
}

// The text of the element with this id, which holds text only.
std::string TextOf(const std::string& dom, const std::string& id)
{
    // The closing quote is part of the search, so "total" would not be taken for "total-units". A
    // missing element gives a text naming the id, which then shows in the failed comparison.
    const std::size_t at = dom.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "(no element " + id + ")";
    // From "<b id=\"x\">9</b>" this takes what lies between the tag's ">" and the next "<", which
    // is "9".
    const std::size_t begin = dom.find('>', at) + 1;
    return DecodeEntities(dom.substr(begin, dom.find('<', begin) - begin));
}

using Rows = std::vector<std::vector<std::string>>;

// The body rows of the table with this id, each cell's text.
Rows TableRows(const std::string& dom, const std::string& id)
{
    Rows rows;
    const std::size_t table = dom.find("<table id=\"" + id + "\"");
    if (table == std::string::npos)
        return rows;
    const std::size_t end = dom.find("</table>", table);
    // Starting at the body leaves the heading rows out. The condition both finds the next row and
    // tests it: npos is the largest value, so "no more rows" also fails the comparison with end.
    // The increment steps past the match just handled.
    for (std::size_t row = dom.find("<tbody>", table); (row = dom.find("<tr", row)) < end; ++row) {
        rows.emplace_back();
        const std::size_t rowEnd = dom.find("</tr>", row);
        for (std::size_t cell = row; (cell = dom.find("<td", cell)) < rowEnd; ++cell) {
            const std::size_t begin = dom.find('>', cell) + 1;
            // Cuts at the closing tag of the cell, not at the next "<", so an element inside a
            // cell would stay in the text compared.
            rows.back().push_back(DecodeEntities(dom.substr(begin, dom.find("</td>", begin) - begin)));
        }
    }
    return rows;
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The space required before the name keeps "error" from matching the tail of "data-error". An
// absent attribute gives "(none)", which the check for script errors relies on.
std::string BodyAttribute(const std::string& dom, const std::string& name)
{
    std::smatch match;
    const std::regex body("<body[^>]*\\s" + name + "=\"([^\"]*)\"");
    return std::regex_search(dom, match, body) ? DecodeEntities(match[1]) : "(none)";
}

// ---- documents ---------------------------------------------------------------------------

json Port(const std::string& station, const std::string& port, json label, int ok, int failed, int other,
          json yield, int inARow, bool checkFixture)
{
    // Computes nothing: the caller keeps yield in step with the counts, for example 1.0 / 3 for
    // one ok and two failed, and null when there are neither. A null label stands for a port
    // without one.
    return {{"station", station}, {"port", port}, {"label", label}, {"ok", ok}, {"failed", failed},
            {"other", other}, {"yield", yield}, {"failed_in_a_row", inARow}, {"check_fixture", checkFixture}};
}

// The key is a parameter because versions, hours and days share this shape and differ only in the
// field that names the row.
json Counts(const std::string& key, const std::string& value, int ok, int failed, int other)
{
    return {{key, value}, {"ok", ok}, {"failed", failed}, {"other", other}};
}

// Twelve units on two stations in three hours, with hostile text wherever the document
// carries text from a receiver or an operator.
json ShiftDocument()
{
    json versions = json::array({Counts("software_version", "SW0203", 8, 1, 1),
                                 Counts("software_version", kMarkupVersion, 1, 1, 0)});
    // Yield leaves out "other": 8 ok and 1 failed give 8/9, although the version counts ten units.
    versions[0]["yield"] = 8.0 / 9;
    versions[1]["yield"] = 0.5;
    // The counts agree with each other: over the ports, the versions and the hours alike, ok adds
    // up to 9, failed to 2 and other to 1, which makes the 12 units. Keep that when changing a
    // row. Yield is 9 of the 11 that ended ok or failed.
    return {
        {"report", 1},
        {"generated_at", "2026-12-17T14:00:00Z"},
        {"source", {{"kind", "local"}, {"where", "/srv/</script>/records.sqlite"}}},
        {"range", {{"since", "2026-12-17T08:00:00Z"}, {"until", "2026-12-17T11:00:00Z"}}},
        {"stations", {"bench-2", "line-4"}},
        {"totals", {{"units", 12}, {"ok", 9}, {"failed", 2}, {"other", 1}, {"yield", 9.0 / 11},
                    {"units_per_hour", 41.5}, {"median_unit_ms", 48210}, {"attempts", 14}}},
        {"ports", {Port("line-4", "/dev/ttyUSB0", "slot 1", 5, 0, 0, 1.0, 0, false),
                   Port("line-4", "/dev/ttyUSB1", kCommentLabel, 1, 2, 0, 1.0 / 3, 2, true),
                   Port("bench-2", "/dev/ttyUSB3", nullptr, 3, 0, 0, 1.0, 0, false),
                   Port("bench-2", "/dev/ttyUSB4", "slot 4", 0, 0, 1, nullptr, 0, false)}},
        {"versions", versions},
        {"hours", {Counts("hour", "2026-12-17T08:00:00Z", 4, 1, 0), Counts("hour", "2026-12-17T09:00:00Z", 3, 1, 1),
                   Counts("hour", "2026-12-17T10:00:00Z", 2, 0, 0)}},
        {"failures", {{{"result", "failed"}, {"reason", kScriptReason}, {"units", 2}, {"ports", {kCommentLabel}}},
                      {{"result", "failed"}, {"reason", "Flash write error \xFF"}, {"units", 1}, {"ports", {"slot 1"}}},
                      {{"result", "port-lost"}, {"reason", nullptr}, {"units", 1},
                       {"ports", {"slot 4", "/dev/ttyUSB3"}}}}},
        {"check_fixture", {{{"station", "line-4"}, {"port", "/dev/ttyUSB1"}, {"label", kCommentLabel},
                            {"failed_in_a_row", 2}}}},
        {"repeated_units", {{{"unit", "AB12CD34"}, {"sessions", 2}, {"ok", 1}, {"failed", 1}, {"other", 0}},
                            {{"unit", kAmpersandUnit}, {"sessions", 3}, {"ok", 1}, {"failed", 0}, {"other", 2}}}},
    };
}

// A range without units: counts are 0, but yield, rate and median are null, since there is nothing
// to divide or to take a middle of. The lists are present and empty.
json EmptyDocument()
{
    return {{"report", 1},
            {"generated_at", "2026-12-17T14:00:00Z"},
            {"source", {{"kind", "central"}, {"where", "postgresql://line4:***@db/records"}}},
            {"range", {{"since", "2026-12-17T08:00:00Z"}, {"until", "2026-12-17T09:00:00Z"}}},
            {"stations", json::array()},
            {"totals", {{"units", 0}, {"ok", 0}, {"failed", 0}, {"other", 0}, {"yield", nullptr},
                        {"units_per_hour", nullptr}, {"median_unit_ms", nullptr}, {"attempts", 0}}},
            {"ports", json::array()}, {"versions", json::array()}, {"hours", json::array()},
            {"failures", json::array()}, {"check_fixture", json::array()}, {"repeated_units", json::array()}};
}

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the test running. It has to come before the first Render.
#define SKIP_WITHOUT_CHROMIUM()                                                                         \
    if (access(kChromium.c_str(), X_OK) != 0)                                                           \
    GTEST_SKIP() << "no Chromium at " << kChromium << " to draw the page (scripts/setup installs chromium)"

// What every rendering must show: the browser ended by itself, fetched nothing, and the
// page's script finished without an error.
void ExpectCleanRendering(const Rendered& rendered)
{
    // A fatal assertion leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop there too.
    ASSERT_EQ(rendered.browser.exitCode, 0) << rendered.browser.err;
    ASSERT_NE(rendered.Dom().find("</html>"), std::string::npos) << rendered.browser.err;
    // Not fatal, so every request is listed in one run.
    for (const std::string& request : rendered.requests)
        ADD_FAILURE() << "the browser reached out: " << request;
    EXPECT_EQ(BodyAttribute(rendered.Dom(), "data-error"), "(none)");
}

}  // namespace

// ---- the page's text, without a browser ----------------------------------------------------

TEST(ReportPageText, ScriptTextCannotEndItsElement)
{
    // In a script's string "<\/script" means the same as "</script", but the HTML parser no longer
    // sees an end tag. The letters keep their case, and text that stops short of the full tag
    // name, or closes another element, is left as it was.
    const std::pair<std::string, std::string> cases[] = {
        {"a</script>b", "a<\\/script>b"},
        {"x=\"</SCRIPT>\"; y=\"</ScRiPt \"", "x=\"<\\/SCRIPT>\"; y=\"<\\/ScRiPt \""},
        {"s = '<!--'", "s = '<\\!--'"},
        {"</script</script", "<\\/script<\\/script"},
        {"a < b && c </scrip", "a < b && c </scrip"},
        {"ends with <", "ends with <"},
        {"</style> <scripted>", "</style> <scripted>"},
    };
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(ScriptElementText(script), expected) << script;
}

TEST(ReportPageText, DocumentTextHoldsNoMarkupAndReadsBackTheSame)
{
    const json document = ShiftDocument();
    const std::string text = JsonElementText(document);
    // The document does contain "<", so it must be written as an escape that the JSON parser
    // undoes, as the next lines show.
    EXPECT_EQ(text.find('<'), std::string::npos);
    const json back = json::parse(text);
    EXPECT_EQ(back["failures"][0]["reason"], kScriptReason);
    EXPECT_EQ(back["ports"][1]["label"], kCommentLabel);
    // A byte that is not UTF-8 becomes U+FFFD instead of failing the page.
    EXPECT_EQ(back["failures"][1]["reason"], "Flash write error \xEF\xBF\xBD");
}

TEST(ReportPageText, PageIsSelfContained)
{
    const std::string html = ReportHtml(ShiftDocument());
    std::string lower = html;
    // Tag names count in any case, so the searches run on a lowered copy. The lambda takes
    // unsigned char because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The document's block, the chart library and the page's script: nothing else opens one.
    EXPECT_EQ(Count(lower, "<script"), 3u);
    // A "</script" left unescaped in the chart library or in the document would show up here as a
    // fourth.
    EXPECT_EQ(Count(lower, "</script"), 3u);
    // Catches quoted and unquoted addresses, with http:, https: or starting at the two slashes.
    EXPECT_FALSE(std::regex_search(lower, std::regex(R"((src|href)\s*=\s*["']?\s*(https?:)?//)")));
    EXPECT_EQ(Count(lower, "<link"), 0u);
    EXPECT_NE(html.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
    EXPECT_NE(html.find("Chart.js v3"), std::string::npos) << "the chart library is not in the page";
}

// ---- the page in a browser -----------------------------------------------------------------

TEST(ReportPageInBrowser, ShowsTheFiguresAndDrawsEveryChart)
{
    SKIP_WITHOUT_CHROMIUM();
    const Rendered rendered = Render(ReportHtml(ShiftDocument()));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanRendering(rendered));
    const std::string& dom = rendered.Dom();

    EXPECT_EQ(Count(dom, "<canvas"), 2u);
    // A canvas in the DOM only shows that the element exists; this attribute is the page's own
    // count of charts that got a drawing.
    EXPECT_EQ(BodyAttribute(dom, "data-drawn"), "2") << "charts with a drawing";

    // Worked from the document: 9/11 is 81.8 %, and 48210 ms is shown as minutes and seconds,
    // 0:48.
    const std::pair<std::string, std::string> totals[] = {
        {"total-units", "12"}, {"total-ok", "9"}, {"total-failed", "2"}, {"total-other", "1"},
        {"total-yield", "81.8 %"}, {"total-units-per-hour", "41.5"}, {"total-median", "0:48"},
        {"total-attempts", "14"}};
    for (const auto& [id, shown] : totals)
        EXPECT_EQ(TextOf(dom, id), shown) << id;

    // Rows keep the document's order. The port without a label shows its device path in the first
    // cell, a null yield is a dash, and the last cell is filled only where check_fixture is true.
    EXPECT_EQ(TableRows(dom, "slots"),
              (Rows{{"slot 1", "line-4", "/dev/ttyUSB0", "5", "0", "0", "100.0 %", "0", ""},
                    {kCommentLabel, "line-4", "/dev/ttyUSB1", "1", "2", "0", "33.3 %", "2", "check the fixture"},
                    {"/dev/ttyUSB3", "bench-2", "/dev/ttyUSB3", "3", "0", "0", "100.0 %", "0", ""},
                    {"slot 4", "bench-2", "/dev/ttyUSB4", "0", "0", "1", kDash, "0", ""}}));
    EXPECT_EQ(TableRows(dom, "versions"),
              (Rows{{"SW0203", "8", "1", "1", "88.9 %"}, {kMarkupVersion, "1", "1", "0", "50.0 %"}}));
    EXPECT_EQ(TableRows(dom, "failures"),
              (Rows{{"failed", kScriptReason, "2", kCommentLabel},
                    {"failed", "Flash write error \xEF\xBF\xBD", "1", "slot 1"},
                    {"port-lost", kDash, "1", "slot 4, /dev/ttyUSB3"}}));
    EXPECT_EQ(TableRows(dom, "check-fixture"), (Rows{{"line-4", kCommentLabel, "/dev/ttyUSB1", "2"}}));
    EXPECT_EQ(TableRows(dom, "repeated-units"),
              (Rows{{"AB12CD34", "2", "1", "1", "0"}, {kAmpersandUnit, "3", "1", "0", "2"}}));
    // Searched in the raw DOM, so the escaped form itself is what has to be there.
    EXPECT_NE(dom.find("<dd>local: /srv/&lt;/script&gt;/records.sqlite</dd>"), std::string::npos);
    EXPECT_NE(dom.find("<dd>2026-12-17 08:00 UTC \xE2\x80\x93 2026-12-17 11:00 UTC</dd>"), std::string::npos);
    EXPECT_NE(dom.find("<dd>bench-2, line-4</dd>"), std::string::npos);

    // The hostile strings stayed text: no element came of them.
    EXPECT_EQ(Count(dom, "<script"), 3u);
    // TableRows decodes entities, so real markup and escaped text could look the same in the
    // comparisons above. Only a search of the undecoded DOM tells them apart.
    for (const char* injected : {"<script>alert", "<img", "<b>", "<br>", "<!-- slot"})
        EXPECT_EQ(dom.find(injected), std::string::npos) << injected;
}

TEST(ReportPageInBrowser, LongRangesCountUnitsPerDay)
{
    SKIP_WITHOUT_CHROMIUM();
    json document = ShiftDocument();
    // The list keeps the name "hours"; its rows carry "day" in place of "hour", and the heading
    // follows from that.
    document["hours"] = {Counts("day", "2026-12-15", 30, 2, 1), Counts("day", "2026-12-16", 41, 0, 0)};
    const Rendered rendered = Render(ReportHtml(document));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanRendering(rendered));
    EXPECT_NE(rendered.Dom().find("<h2>Units per day</h2>"), std::string::npos);
    EXPECT_EQ(BodyAttribute(rendered.Dom(), "data-drawn"), "2");
}

TEST(ReportPageInBrowser, EmptyRangeSaysSoAndDrawsNoChart)
{
    SKIP_WITHOUT_CHROMIUM();
    const Rendered rendered = Render(ReportHtml(EmptyDocument()));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanRendering(rendered));
    const std::string& dom = rendered.Dom();
    EXPECT_EQ(TextOf(dom, "empty"), "no units in this range");
    EXPECT_EQ(BodyAttribute(dom, "data-drawn"), "0");
    EXPECT_EQ(Count(dom, "<canvas"), 0u);
    EXPECT_EQ(Count(dom, "<table"), 0u);
    // These three are null in the document, and the page must not show them as 0 or as a failed
    // calculation.
    for (const char* id : {"total-yield", "total-units-per-hour", "total-median"})
        EXPECT_EQ(TextOf(dom, id), kDash) << id;
    EXPECT_EQ(TextOf(dom, "total-units"), "0");
}

TEST(ReportPageInBrowser, StationsWhoseCentralRowsCameFromSeveralLoginsSayWhich)
{
    SKIP_WITHOUT_CHROMIUM();
    json document = EmptyDocument();
    document["stations"] = {"line-4", "line-5"};
    // Only line-5 has an entry, so line-4 stands in the list without a note. The count of 3
    // includes the login that is shown in words instead of by name.
    document["several_logins"] = {{{"station", "line-5"}, {"logins", {"", "line4", "line5"}}}};
    const Rendered rendered = Render(ReportHtml(document));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanRendering(rendered));
    EXPECT_NE(rendered.Dom().find("<dd>line-4, line-5 (rows from 3 logins: (before logins were noted), line4, "
                                  "line5)</dd>"),
              std::string::npos);
}

// The same fetches put into the page: refused by its policy, and seen by the proxy once the
// policy is taken out (so the proxy would have seen the page fetch anything).
TEST(ReportPageInBrowser, ItsPolicyRefusesEveryFetch)
{
    SKIP_WITHOUT_CHROMIUM();
    // Two kinds of fetch, an image and a script's own request. The name need not resolve, because
    // the browser hands a plain http address to the proxy whole.
    const std::string fetches = "<img src=\"http://report-probe.example/picture.png\">"
                                "<script>fetch('http://report-probe.example/data');</script>";
    const std::string page = ReportHtml(EmptyDocument());
    const std::size_t policyBegin = page.find("<meta http-equiv=\"Content-Security-Policy\"");
    ASSERT_NE(policyBegin, std::string::npos);
    std::string withoutPolicy = page;
    // The added one takes the closing bracket along: a tag from 10 to 59 is 50 characters long.
    withoutPolicy.erase(policyBegin, page.find('>', policyBegin) + 1 - policyBegin);

    const struct {
        std::string page;
        std::vector<std::string> requests;
    } cases[] = {
        {page, {}},
        {withoutPolicy, {"GET http://report-probe.example/data HTTP/1.1",
                         "GET http://report-probe.example/picture.png HTTP/1.1"}},
    };
    for (const auto& [html, expected] : cases) {
        std::string probed = html;
        // Goes in right after the opening tag, 6 being the length of "<body>", so the fetches come
        // before the page's own content.
        probed.insert(probed.find("<body>") + 6, fetches);
        Rendered rendered = Render(probed);
        // Without this check a browser that never started would pass the first case, which expects
        // no requests. ExpectCleanRendering does not fit here, as the second case is meant to
        // reach the proxy.
        ASSERT_EQ(rendered.browser.exitCode, 0) << rendered.browser.err;
        // The image and the script's request may arrive in either order; the expected list is in
        // sorted order.
        std::sort(rendered.requests.begin(), rendered.requests.end());
        EXPECT_EQ(rendered.requests, expected);
    }
}
