// The line page in real headless Chromium (driven by chromedriver), served by the real server
// from a station on lines in memory: a tile per slot, a unit's tile going from sending to ok
// while the browser watches, and nothing asked of any origin but the station's.
#include <unistd.h>

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "serve/LineJson.h"
#include "serve/LineServer.h"
#include "serve/LiveLog.h"
#include "station/LineView.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/lines/StationFlow.h"

using namespace KelmorToolSet;
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::StationFlow;

namespace {

// Three sides meet at one LiveLog: the test moves simulated units along, Publish puts the
// station's present state into the log, and the server passes the log on to the page. A Python
// watcher in a child process drives the browser and prints what it sees, which the test reads
// through WaitForLine. Each change is published and then awaited in the watcher's output before
// the next one, or the under-way tile could be replaced by ok before it was seen.
const char* kWatcher = LINE_PAGE_WATCHER;

// The views are built anew on each call, so only the log carries state between calls. One `now`
// serves the slots and the totals, so they describe the same moment.
void Publish(LiveLog& log, const Station& station)
{
    LineViews views(station, 1);
    const auto now = LineViews::Clock::now();
    views.FollowAll(now);
    for (std::size_t i = 0; i < station.Lines().size(); ++i)
        log.UpdateSlot(i, SlotJson(i, views.View(static_cast<int32_t>(i), now)));
    log.UpdateTotals(TotalsJson(views.Totals(now)));
}

// Until the watcher has printed a line starting with `what`; that line, or empty.
std::string WaitForLine(const ChildProcess& watcher, const std::string& what, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = watcher.Output();
        // A match counts only at the start of a line; the same words further along a line are
        // passed over and the search goes on one character later.
        for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            if (at == 0 || out[at - 1] == '\n') {
                const std::size_t end = out.find('\n', at);
                // A line without its newline may be half written, so it waits for the next round:
                // "tiles 1" could yet become "tiles 16".
                if (end != std::string::npos)
                    return out.substr(at, end - at);
            }
        // A timeout or a Python traceback in the output ends the wait early. The search comes
        // first, so a line printed before the trouble is still returned.
        if (out.find("timeout ") != std::string::npos || out.find("Traceback") != std::string::npos)
            return "";
        std::this_thread::sleep_for(100ms);
    }
    return "";
}

bool BrowserAtHand()
{
    return access("/usr/bin/chromium", X_OK) == 0 && access("/usr/bin/chromedriver", X_OK) == 0 &&
           access("/usr/lib/python3/dist-packages/selenium", R_OK) == 0;
}

// Chromium's own services reach these hosts whatever its flags say.
bool FromTheBrowserItself(const std::string& url)
{
    static const std::regex kOwnServices(R"(^https?://([a-z0-9-]+\.)*(google\.com|googleapis\.com|gvt1\.com)[:/])");
    return std::regex_search(url, kOwnServices);
}

}  // namespace

TEST(LinePageInBrowser, ATileGoesFromSendingToOkWhileWatched)
{
    if (!BrowserAtHand())
        GTEST_SKIP() << "needs chromium, chromium-driver and python3-selenium (scripts/setup installs them)";
    // A fixture of sixteen slots, one of whose units has failed before the page opens.
    StationFlow::Setup setup;
    setup.ports.clear();
    for (int slot = 1; slot <= 16; ++slot)
        setup.ports.push_back("slot " + std::to_string(slot) + "=P" + std::to_string(slot));
    StationFlow flow(setup);
    // Units count from 0 and labels from 1, so this is "slot 6".
    flow.Unit(5).Upgrade("Serial: SN-0006\r\n", true);
    LiveLog log("1", 256, 64);
    Recording recording;
    recording.job = JobStamp{"line 4 \xE2\x80\x94 SW0204", std::string(64, 'c')};
    log.SetHead(HeadJson("line4-pc", recording));
    Publish(log, flow.station());
    ServeSettings settings;
    settings.address = ParseServeAddress("127.0.0.1:0");
    LineServer server(log, settings);
    server.Start();
    // Port 0 was asked for, so the real port is known only after Start.
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";

    TempDir dir;
    const char* screenshots = std::getenv("LINE_PAGE_SCREENSHOTS");
    std::vector<std::string> argv = {"/usr/bin/python3", kWatcher, origin, "16", "0:under-way", "0:ok"};
    if (screenshots)
        argv.insert(argv.end(), {"--screenshot", std::string(screenshots) + "/line-page"});
    ChildProcess watcher(argv, {"HOME=" + dir.path()}, dir.Path("watcher.out"));

    ASSERT_EQ(WaitForLine(watcher, "tiles ", 180s), "tiles 16") << watcher.Output();
    ASSERT_GE(flow.Unit(0).Ask(), 0);
    Publish(log, flow.station());
    const std::string sending = WaitForLine(watcher, "saw 0:under-way", 120s);
    EXPECT_NE(sending.find("word=sending"), std::string::npos) << watcher.Output();

    flow.Unit(0).TakeEntry(0);
    flow.Unit(0).ReportOk();
    Publish(log, flow.station());
    const std::string ok = WaitForLine(watcher, "saw 0:ok", 120s);
    EXPECT_NE(ok.find("word=OK percent=100 %"), std::string::npos) << watcher.Output();
    ASSERT_EQ(WaitForLine(watcher, "done", 60s), "done") << watcher.Output();
    EXPECT_EQ(watcher.Wait(60), 0) << watcher.Output();

    const std::string out = watcher.Output();
    EXPECT_EQ(out.find("page error"), std::string::npos) << out;
    EXPECT_NE(out.find("request " + origin + "api/events"), std::string::npos) << out;
    std::size_t requests = 0;
    for (std::size_t at = out.find("request "); at != std::string::npos; at = out.find("request ", at + 1)) {
        // "request " is 8 characters long: with `at` 40 and the newline at 70, the url is the 22
        // characters from 48.
        const std::string url = out.substr(at + 8, out.find('\n', at) - at - 8);
        ++requests;
        if (!FromTheBrowserItself(url))
            EXPECT_EQ(url.rfind(origin, 0), 0u) << "the page reached out: " << url;
    }
    EXPECT_GE(requests, 4u) << "the page, its script, its style, the line and its events";
}
