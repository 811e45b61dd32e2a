/*
 * Converts between clock times and ISO 8601 text by integer arithmetic on milliseconds since
 * 1970-01-01 UTC. Formatting splits the count into a day number and the time within that day, then
 * turns the day number into a date. Parsing goes the other way: small readers move a shared
 * position through the text, and Parse yields a start and a span whose length shows how precisely
 * the time was written. ParseIsoTime then picks one end of that span and checks that the clock can
 * hold it.
 */
#include "IsoTime.h"

#include <cstdio>
#include <cstdint>

namespace KelmorToolSet {

namespace {

using Milliseconds = std::chrono::milliseconds;

struct CivilDate {
    int64_t year;
    unsigned month, day;
};

// The inverse of DaysFromCivil. Both count years from 1 March, so a leap day falls at the end of a
// year, and group them in eras of 400 years, or 146097 days.
CivilDate CivilFromDays(int64_t z)
{
    z += 719468;
    // Division truncates toward zero; taking off 146096 first makes it round down for negative
    // days, so doe stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0 to February as 11; any five in a row from March or August take
    // 153 days.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the added 1.
    return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool LeapYear(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, as it indexes the table; Parse checks the month before it calls this.
unsigned DaysInMonth(int64_t y, unsigned m)
{
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` decimal digits at `pos`.
bool Digits(const std::string& text, std::size_t& pos, std::size_t count, int64_t& value)
{
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// Moves `pos` only on a match, so callers can try one character after another at the same place.
bool Literal(const std::string& text, std::size_t& pos, char c)
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// The written time: its first millisecond (UTC) and the length of the span it names.
struct WrittenTime {
    int64_t startMs = 0;
    int64_t spanMs = 0;
};

// Digits after the third are passed over, not rounded. Fewer widen the span: ".5" gives 500 ms
// with a span of 100, so it names 500 to 599.
bool ParseFraction(const std::string& text, std::size_t& pos, int64_t& ms, int64_t& spanMs)
{
    std::size_t digits = 0;
    int64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (digits < 3) {
            value = value * 10 + (text[pos] - '0');
            ++digits;
        }
        ++pos;
    }
    if (digits == 0)
        return false;
    spanMs = 1;
    for (std::size_t i = digits; i < 3; ++i) {
        value *= 10;
        spanMs *= 10;
    }
    ms = value;
    return true;
}

// "Z", "+HH:MM", "+HHMM", "+HH" or nothing; the offset is what local time is ahead of UTC.
bool ParseOffset(const std::string& text, std::size_t& pos, int64_t& offsetMs)
{
    offsetMs = 0;
    // A "Z" must be the last character.
    if (pos == text.size() || Literal(text, pos, 'Z') || Literal(text, pos, 'z'))
        return pos == text.size();
    const char sign = text[pos];
    if (sign != '+' && sign != '-')
        return false;
    ++pos;
    int64_t hours = 0, minutes = 0;
    if (!Digits(text, pos, 2, hours))
        return false;
    // The result is ignored because the colon is optional.
    Literal(text, pos, ':');
    if (pos < text.size() && !Digits(text, pos, 2, minutes))
        return false;
    if (hours > 23 || minutes > 59 || pos != text.size())
        return false;
    // "-0500" gives -18000000; Parse subtracts it, so 07:16 there becomes 12:16 UTC.
    offsetMs = (hours * 60 + minutes) * 60000 * (sign == '-' ? -1 : 1);
    return true;
}

std::optional<WrittenTime> Parse(const std::string& text)
{
    std::size_t pos = 0;
    int64_t year = 0, month = 0, day = 0;
    if (!Digits(text, pos, 4, year) || !Literal(text, pos, '-') || !Digits(text, pos, 2, month) ||
        !Literal(text, pos, '-') || !Digits(text, pos, 2, day))
        return std::nullopt;
    // The order matters: DaysInMonth is called only once the month is known to be in range.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<unsigned>(month)))
        return std::nullopt;
    WrittenTime time;
    time.startMs = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400000;
    time.spanMs = 86400000;
    if (pos == text.size())
        return time;
    if (!Literal(text, pos, 'T') && !Literal(text, pos, 't') && !Literal(text, pos, ' '))
        return std::nullopt;
    int64_t hour = 0, minute = 0, second = 0, ms = 0;
    if (!Digits(text, pos, 2, hour) || !Literal(text, pos, ':') || !Digits(text, pos, 2, minute))
        return std::nullopt;
    // The span shrinks with each part read: a day, a minute, a second, then what the fraction
    // leaves.
    time.spanMs = 60000;
    if (Literal(text, pos, ':')) {
        if (!Digits(text, pos, 2, second))
            return std::nullopt;
        time.spanMs = 1000;
        if ((Literal(text, pos, '.') || Literal(text, pos, ',')) && !ParseFraction(text, pos, ms, time.spanMs))
            return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int64_t offsetMs = 0;
    if (!ParseOffset(text, pos, offsetMs))
        return std::nullopt;
    time.startMs += ((hour * 60 + minute) * 60 + second) * 1000 + ms - offsetMs;
    return time;
}

// The usual years' text written digit by digit: reports format a million of these, and
// snprintf would be most of their time.
std::string FourDigitYearText(const CivilDate& date, int64_t inDay)
{
    std::string text = "0000-00-00T00:00:00.000Z";
    const auto put = [&text](std::size_t at, std::size_t digits, int64_t value) {
        // Fills from the last digit backwards, with leading zeros; a value too wide for its field
        // would lose its high digits.
        for (std::size_t i = digits; i-- > 0; value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, date.year);
    put(5, 2, date.month);
    put(8, 2, date.day);
    put(11, 2, inDay / 3600000);
    put(14, 2, inDay / 60000 % 60);
    put(17, 2, inDay / 1000 % 60);
    put(20, 3, inDay % 1000);
    return text;
}

}  // namespace

// H. Hinnant's days_from_civil.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string FormatIsoTime(RecordClock::time_point when)
{
    return FormatIsoMilliseconds(std::chrono::duration_cast<Milliseconds>(when.time_since_epoch()).count());
}

std::string FormatIsoMilliseconds(int64_t ms)
{
    int64_t days = ms / 86400000;
    int64_t inDay = ms % 86400000;
    // Before 1970 the remainder can be negative: -1 ms gives day 0 and -1, corrected to day -1 and
    // 86399999, which is 1969-12-31T23:59:59.999Z.
    if (inDay < 0) {
        inDay += 86400000;
        --days;
    }
    const CivilDate date = CivilFromDays(days);
    // The fixed template has room for four year digits and no sign; other years take the slower
    // path.
    if (date.year >= 0 && date.year <= 9999)
        return FourDigitYearText(date, inDay);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<long long>(inDay / 3600000),
                  static_cast<long long>(inDay / 60000 % 60), static_cast<long long>(inDay / 1000 % 60),
                  static_cast<long long>(inDay % 1000));
    return text;
}

std::optional<RecordClock::time_point> ParseIsoTime(const std::string& text, TimeBound bound)
{
    const std::optional<WrittenTime> time = Parse(text);
    if (!time)
        return std::nullopt;
    // The end is inclusive: the date "2026-12-15" ends at 23:59:59.999, not at the next midnight.
    const int64_t ms = bound == TimeBound::Start ? time->startMs : time->startMs + time->spanMs - 1;
    // The clock counts finer than milliseconds and so spans only a few centuries: a year
    // beyond them would wrap round to another time.
    const auto clockMs = [](RecordClock::duration d) { return std::chrono::duration_cast<Milliseconds>(d).count(); };
    if (ms <= clockMs(RecordClock::duration::min()) || ms >= clockMs(RecordClock::duration::max()))
        return std::nullopt;
    return RecordClock::time_point(std::chrono::duration_cast<RecordClock::duration>(Milliseconds(ms)));
}

}  // namespace KelmorToolSet
