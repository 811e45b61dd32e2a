#include "CentralTimeText.h"

#include <chrono>

#include "records/IsoTime.h"

namespace KelmorToolSet {

namespace {

using Microseconds = std::chrono::microseconds;

// 2000-01-01T00:00:00Z, the server's epoch, from the records' own.
const Microseconds kServerEpoch = std::chrono::duration_cast<Microseconds>(std::chrono::hours(24) *
                                                                           DaysFromCivil(2000, 1, 1));
// The first and last instants that "YYYY-MM-DDTHH:MM:SS.mmmZ" can hold; the server's
// infinities lie beyond both.
const Microseconds kFirst = std::chrono::duration_cast<Microseconds>(std::chrono::hours(24) * DaysFromCivil(1, 1, 1));
const Microseconds kEnd = std::chrono::duration_cast<Microseconds>(std::chrono::hours(24) *
                                                                   DaysFromCivil(10000, 1, 1));

}  // namespace

std::optional<std::string> RecordsTimeFromServer(int64_t microsecondsSince2000)
{
    const Microseconds sinceServerEpoch(microsecondsSince2000);
    if (sinceServerEpoch < kFirst - kServerEpoch || sinceServerEpoch >= kEnd - kServerEpoch)
        return std::nullopt;
    const Microseconds sinceEpoch = sinceServerEpoch + kServerEpoch;
    return FormatIsoMilliseconds(std::chrono::floor<std::chrono::milliseconds>(sinceEpoch).count());
}

}  // namespace KelmorToolSet
