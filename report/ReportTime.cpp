/*
 * Converts between ISO time texts and epoch milliseconds. Reading tries the fixed record form by
 * hand first and leaves any other text to ParseIsoTime. Writing goes through FormatIsoTime, and
 * the hour and day texts are cut from a time floored to that unit.
 */
#include "ReportTime.h"

#include "records/IsoTime.h"

namespace KelmorToolSet {

namespace {

// Does not check the length: the caller ensures that `pos + count` stays within the text.
bool DigitsAt(const std::string& text, std::size_t pos, std::size_t count, int64_t& value)
{
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ", exactly as the store writes it.
std::optional<int64_t> RecordFormMs(const std::string& t)
{
    // The size is tested first, so the fixed positions here and in the digit reads below exist.
    if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.' || t[23] != 'Z')
        return std::nullopt;
    int64_t year, month, day, hour, minute, second, milli;
    if (!DigitsAt(t, 0, 4, year) || !DigitsAt(t, 5, 2, month) || !DigitsAt(t, 8, 2, day) ||
        !DigitsAt(t, 11, 2, hour) || !DigitsAt(t, 14, 2, minute) || !DigitsAt(t, 17, 2, second) ||
        !DigitsAt(t, 20, 3, milli))
        return std::nullopt;
    // Second 60 is accepted and carries over in the sum below: 10:00:60.000 equals 10:01:00.000.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + milli;
}

int64_t FloorTo(int64_t ms, int64_t unit)
{
    // Division truncates toward zero, so times before the epoch need one more step down: -1 with
    // unit 1000 gives 0, then -1000.
    const int64_t floor = ms / unit * unit;
    return floor > ms ? floor - unit : floor;
}

}  // namespace

std::optional<int64_t> ReportTimeMs(const std::string& text)
{
    if (std::optional<int64_t> ms = RecordFormMs(text))
        return ms;
    const std::optional<RecordClock::time_point> time = ParseIsoTime(text, TimeBound::Start);
    if (!time)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
}

std::string ReportTimeText(int64_t ms)
{
    return FormatIsoTime(RecordClock::time_point(std::chrono::milliseconds(ms)));
}

std::string ReportHourText(int64_t ms)
{
    return ReportTimeText(FloorTo(ms, kHourMs)).substr(0, 13) + ":00:00Z";
}

std::string ReportDayText(int64_t ms)
{
    return ReportTimeText(FloorTo(ms, kDayMs)).substr(0, 10);
}

}  // namespace KelmorToolSet
