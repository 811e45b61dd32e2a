#pragma once
// What a station tells its front end as it happens, so that no front end polls the lines and
// compares them with what it showed last. Called on the station's thread (the front end's),
// from inside the station's calls; a listener reads the station but does not call back into
// what changes it.
#include <cstdint>
#include <optional>
#include <string>

#include "records/AttemptResult.h"

namespace KelmorToolSet {

enum class StationLineState;

// A unit on a line that took the same file before (by its id or its scanned code).
struct EarlierUpgrade {
    int32_t line = 0;
    std::string unit;
    std::string endedAt;  // FormatIsoTime form
};

// One unit's end, as it counts.
struct UnitEnd {
    int32_t line = 0;
    AttemptResult result = AttemptResult::Ok;
    UnitOutcome outcome = UnitOutcome::Ok;
    std::string reason;                       // the receiver's words when it failed
    std::optional<std::string> unitId;
    std::optional<std::string> scannedCode;
    unsigned attempts = 1;
    bool whileWriting = false;                // cut while its receiver wrote its flash
    // The writer's number (RecordWriter::Row) of the unit's last row, which says how it
    // ended (Record::writerRow of TakeFinished's copy); empty when the unit has no row.
    std::optional<int64_t> lastRow;
};

class StationListener {
public:
    virtual ~StationListener() = default;
    // The line went from `before` to its state now. `onItsOwn`: the station decided it (a look
    // at the lines, the records store, the file, the operator's stop), not the line's event.
    virtual void OnStateChanged(int32_t /*line*/, StationLineState /*before*/, bool /*onItsOwn*/) {}
    // A unit's receiver took its first entry's header (not a retry's, nor a package's next entry).
    virtual void OnUnitStarted(int32_t /*line*/) {}
    virtual void OnUnitEnded(const UnitEnd& /*end*/) {}
    // The unit on the line told its own id (Lines()[line].watch.UnitId()).
    virtual void OnUnitNamed(int32_t /*line*/) {}
    virtual void OnEarlierUpgrade(const EarlierUpgrade& /*earlier*/) {}
    // Whether the line's fixture is to be checked changed.
    virtual void OnFixtureChanged(int32_t /*line*/) {}
};

}  // namespace KelmorToolSet
