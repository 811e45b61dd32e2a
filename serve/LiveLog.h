#pragma once
// The live line as the web server hands it out: the station and its job, the newest view of
// every slot, the totals, the station's latest rows, and a numbered log of what changed, kept
// to a fixed number of events so that neither a slow client nor a long shift makes it grow.
// The station's thread writes (each call takes a short lock and never waits on a client); the
// server's threads read and wait. Every event has an id "RUN-N": RUN names this log (a station
// started again has another), N counts from 1, so a client that reconnects says where it was
// and is told when what it missed is gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace KelmorToolSet {

struct LiveEvent {
    uint64_t number = 0;
    std::string type;  // "slot", "totals", "unit", "row"
    std::string data;  // one line of JSON
};

// What a client gets after the event it last saw.
struct LiveBatch {
    std::vector<LiveEvent> events;
    // Events after the one asked for are gone from the log (or it came from another run): the
    // client must read the whole line again.
    bool missed = false;
};

class LiveLog {
public:
    // `events`: how many events are kept; `rows`: how many of the station's rows.
    LiveLog(std::string run, std::size_t events, std::size_t rows);

    // ---- the station's thread ----
    // Once, before the server starts: the station and its job, as the line document shows them.
    void SetHead(nlohmann::ordered_json head);
    // The slot's view now; an event only when it differs from the last one.
    void UpdateSlot(std::size_t slot, const nlohmann::ordered_json& view);
    void UpdateTotals(const nlohmann::ordered_json& totals);
    void PostUnitEnd(const nlohmann::ordered_json& end);
    // A row the store took; `startedAt` its started_at, for the units' `since`.
    void AddRow(const std::string& startedAt, const nlohmann::ordered_json& row);
    // Wakes every waiting client for good: the server is stopping.
    void Close();

    // ---- any thread ----
    const std::string& Run() const { return run_; }
    std::string IdOf(uint64_t number) const { return run_ + "-" + std::to_string(number); }
    // The number in an id of this run; empty for another run's id (or one that is not an id).
    std::optional<uint64_t> NumberOf(const std::string& id) const;
    // The line document, with "event_id": the last event it includes.
    nlohmann::ordered_json Line() const;
    // Rows started at or after `since` (empty: any), newest first, at most `limit`.
    std::vector<nlohmann::ordered_json> Rows(const std::string& since, std::size_t limit) const;
    // Events after number `after`.
    LiveBatch After(uint64_t after) const;
    uint64_t LastNumber() const;
    // Waits at most `limit` for an event after `after`; false when none came (or the log closed).
    bool WaitAfter(uint64_t after, std::chrono::milliseconds limit) const;
    bool Closed() const;

private:
    void Post(const char* type, const nlohmann::ordered_json& data);  // lock held

    const std::string run_;
    const std::size_t eventCapacity_;
    const std::size_t rowCapacity_;
    mutable std::mutex lock_;
    mutable std::condition_variable posted_;
    nlohmann::ordered_json head_ = nlohmann::ordered_json::object();
    std::vector<nlohmann::ordered_json> slots_;
    nlohmann::ordered_json totals_ = nlohmann::ordered_json::object();
    std::deque<LiveEvent> events_;
    uint64_t lastNumber_ = 0;
    std::deque<std::pair<std::string, nlohmann::ordered_json>> rows_;  // oldest first
    bool closed_ = false;
};

}  // namespace KelmorToolSet
