/*
 * Breaks and restores parts of the soak's setup from a schedule thread, one fault at a time. Run
 * waits, picks a kind and hands it to Throw, which breaks the thing, sleeps, restores it and notes
 * the event. A long read is the exception: it goes to a second thread and overlaps later faults.
 * Both threads watch `finishing_`, and `mutex_` guards the events and problems that callers may
 * read meanwhile. Start comes first; Finish joins both threads and may be called again.
 */
#include "soak/SoakFaults.h"

#include <signal.h>
#include <sqlite3.h>

#include "central/PgCluster.h"

namespace soak {

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
}  // namespace

SoakFaults::SoakFaults(unsigned seed, SoakLines& lines, SoakStation& station, testsupport::PgCluster* cluster,
                       std::string storePath)
    : random_(seed), lines_(lines), station_(station), cluster_(cluster), storePath_(std::move(storePath))
{
}

SoakFaults::~SoakFaults()
{
    Finish();
}

std::vector<std::string> SoakFaults::Kinds() const
{
    // Run draws an index into this list, so its order and length shape what a seed produces: the
    // same seed gives another schedule with ser2net or a cluster present.
    std::vector<std::string> kinds{"pull_adapter", "kill_station_sigkill", "kill_station_sigterm", "long_read"};
    if (lines_.HasSer2net())
        kinds.push_back("restart_ser2net");
    if (cluster_)
        kinds.push_back("restart_postgresql");
    return kinds;
}

void SoakFaults::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void SoakFaults::Finish()
{
    // The order counts: the schedule thread is the one that starts `reader_`, so it must be gone
    // before `reader_` is looked at. The joinable tests make a second call, such as the
    // destructor's, harmless.
    finishing_ = true;
    if (thread_.joinable())
        thread_.join();
    if (reader_.joinable())
        reader_.join();
}

std::map<std::string, int> SoakFaults::Counts() const
{
    std::map<std::string, int> counts;
    // Kinds that were not thrown show up as 0 instead of being absent.
    for (const std::string& kind : Kinds())
        counts[kind] = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const FaultEvent& event : events_)
        ++counts[event.kind];
    return counts;
}

std::vector<FaultEvent> SoakFaults::Events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> SoakFaults::Problems() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return problems_;
}

void SoakFaults::Note(FaultEvent event)
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

void SoakFaults::Pause(std::chrono::milliseconds length)
{
    // Sleeps in slices of 100 ms so that Finish does not wait out a pause of up to 40 seconds.
    const auto until = Clock::now() + length;
    while (!finishing_ && Clock::now() < until)
        std::this_thread::sleep_for(100ms);
}

std::chrono::milliseconds SoakFaults::Between(int lowMs, int highMs)
{
    // Both bounds are included. `random_` has no lock: after Start just the schedule thread draws
    // from it, which is why the long read's length is drawn before its thread starts.
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(lowMs, highMs)(random_));
}

void SoakFaults::Run()
{
    const std::vector<std::string> kinds = Kinds();
    // Let the station arm and a first round of units pass before anything breaks.
    Pause(20s);
    while (!finishing_) {
        std::string kind = kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(random_)];
        // One long read at a time: starting another would make Throw join the running one and hold
        // up the schedule for as long as a minute or more.
        if (kind == "long_read" && reading_)
            kind = "pull_adapter";
        // An exception leaving a thread's function would end the whole process. It is kept as a
        // problem instead, and the schedule goes on.
        try {
            Throw(kind);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            problems_.push_back(kind + ": " + e.what());
        }
        Pause(Between(10000, 40000));
    }
}

void SoakFaults::Throw(const std::string& kind)
{
    FaultEvent event;
    event.kind = kind;
    event.began = Clock::now();
    if (kind == "pull_adapter") {
        event.port = std::uniform_int_distribution<int>(0, static_cast<int>(lines_.Ports().size()) - 1)(random_);
        // The sleeps in Throw do not watch `finishing_`, so a Finish during an outage waits until
        // the thing has been restored.
        lines_.Pull(event.port);
        // The adapter stays out a while: the station must notice and keep trying.
        std::this_thread::sleep_for(Between(1000, 8000));
        // A busy machine may keep socat from making its links in time; a port left out for
        // good would starve its receivers, so it is plugged again until it takes.
        for (int attempt = 1;; ++attempt) {
            try {
                lines_.Plug(event.port);
                break;
            } catch (const std::exception&) {
                // Plug sets the pair before it waits for the links, and returns at once when a
                // pair is set. Without this Pull the next attempt would seem to succeed without
                // doing anything. The third failure is rethrown and ends up in `problems_`.
                lines_.Pull(event.port);
                if (attempt == 3)
                    throw;
            }
        }
    } else if (kind == "restart_ser2net") {
        lines_.KillSer2net();
        std::this_thread::sleep_for(Between(500, 5000));
        lines_.RestartSer2net();
    } else if (kind == "restart_postgresql") {
        cluster_->Stop();
        std::this_thread::sleep_for(Between(1000, 15000));
        cluster_->Start();
    } else if (kind == "kill_station_sigkill" || kind == "kill_station_sigterm") {
        station_.Kill(kind == "kill_station_sigkill" ? SIGKILL : SIGTERM);
        std::this_thread::sleep_for(Between(200, 3000));
        station_.Start();
    } else if (kind == "long_read") {
        // Assigning to a std::thread that is still joinable ends the process, so a finished reader
        // must be joined before its slot is reused.
        if (reader_.joinable())
            reader_.join();
        // Set before the thread exists, so the schedule cannot see false while a reader is just
        // starting up.
        reading_ = true;
        const std::chrono::milliseconds hold = Between(45000, 75000);
        reader_ = std::thread([this, hold] { HoldLongRead(hold); });
    }
    // For a long read this is the moment the reader was launched, not when it let go; for the
    // others it is when the restoring call returned.
    event.ended = Clock::now();
    Note(event);
}

// A reader that holds its snapshot for a minute, as the Records page or an export does: the
// store's log cannot be folded back while it reads, and the station must go on writing.
void SoakFaults::HoldLongRead(std::chrono::milliseconds hold)
{
    sqlite3* db = nullptr;
    std::string problem;
    if (sqlite3_open_v2(storePath_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        problem = std::string("cannot open the store: ") + sqlite3_errmsg(db);
    } else {
        sqlite3_busy_timeout(db, 30000);
        char* error = nullptr;
        // A plain BEGIN takes no snapshot yet; the SELECT after it does, and the open transaction
        // then keeps it.
        if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN; SELECT count(*), max(id) FROM upgrades;", nullptr,
                         nullptr, &error) != SQLITE_OK) {
            problem = std::string("cannot begin the long read: ") + (error ? error : "?");
            sqlite3_free(error);
        } else {
            const auto until = Clock::now() + hold;
            while (!finishing_ && Clock::now() < until) {
                // Keep reading inside the same snapshot, as a page that scrolls does.
                sqlite3_exec(db, "SELECT count(*) FROM upgrades WHERE result = 'ok';", nullptr, nullptr, nullptr);
                std::this_thread::sleep_for(500ms);
            }
            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close(db);
    if (!problem.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        problems_.push_back("long_read: " + problem);
    }
    // Comes last, after the connection is closed and any problem noted, since it lets the schedule
    // start another long read.
    reading_ = false;
}

}  // namespace soak
