#pragma once
// Turns a front end's line events into rows of the records store: a row is begun when a
// receiver takes an entry's header and finished when that attempt ends. Every front end
// (upgradectl send and station, the window) feeds it the same events, so each records
// attempts the same way. Used on the front end's thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/AttemptResult.h"
#include "records/RecordTypes.h"

namespace KelmorToolSet {

class RecordStore;

// The file the front end loaded, as it names it in records.
struct TrackedFile {
    std::string path;
    std::string sha256;
    bool isPackage = false;
};

class AttemptTracker {
public:
    // `store` may be empty (records off); a store that fails is reported once through
    // `onStoreError` and not used again. `onFinished` hears every finished row.
    AttemptTracker(std::shared_ptr<RecordStore> store, TrackedFile file,
                   std::function<void(const std::string&)> onStoreError = {},
                   std::function<void(const Record&)> onFinished = {});

    // One event of `line`. Call it before the front end acts on the event (before the next
    // entry of a list is offered), so the row names the entry the event is about.
    void OnEvent(int32_t line, int32_t code, int32_t value);
    // Text the receiver printed on `line`.
    void OnText(int32_t line, const std::string& text);
    // Ends `line`'s open attempt with a result the events cannot tell; nothing when none is open.
    void End(int32_t line, AttemptResult result);
    void EndAll(AttemptResult result);
    bool InAttempt(int32_t line) const;

private:
    struct Attempt {
        bool open = false;
        int64_t id = -1;
        // The line's byte count when the last attempt ended: between attempts the PC sends
        // nothing, while a count read when the header event arrives would miss what went since.
        uint64_t sentAtStart = 0;
        int64_t invalidFrames = 0;
        std::string text;
    };

    Attempt& At(int32_t line);
    void Begin(int32_t line);
    void Finish(int32_t line, AttemptResult result);
    void StoreFailed(const std::string& why);

    std::shared_ptr<RecordStore> store_;
    TrackedFile file_;
    std::function<void(const std::string&)> onStoreError_;
    std::function<void(const Record&)> onFinished_;
    std::vector<Attempt> attempts_;
};

}  // namespace KelmorToolSet
