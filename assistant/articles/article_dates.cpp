// Date recognition over short texts (meta values, date lines); a hand-written
// scanner rather than regular expressions, so that any input costs linear time.
#include "article_dates.h"

#include <cctype>
#include <cstring>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads 1..max_digits digits at at; -1 when there is none.
int read_number(const std::string &text, size_t &at, int max_digits)
{
    int value = 0, digits = 0;
    while (at < text.size() && is_digit(text[at]) && digits < max_digits) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    // Fails when no digit was read or when a longer run of digits follows, so "20245" read with
    // max_digits 4 gives -1 rather than 2024; at stays past the digits read either way.
    if (digits == 0 || (at < text.size() && is_digit(text[at])))
        return -1;
    return value;
}

bool starts_with(const std::string &text, size_t at, const char *word)
{
    size_t length = strlen(word);
    return text.compare(at, length, word) == 0;
}

void skip_spaces(const std::string &text, size_t &at)
{
    while (at < text.size()) {
        // Commas count as spaces, so "April 8, 2024" and "8 Apr, 09:30" run on from one part to
        // the next.
        if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
            text[at] == ',') {
            ++at;
        } else if (starts_with(text, at, "\xC2\xA0")) { // no-break space
            at += 2;
        } else if (starts_with(text, at, "\xE3\x80\x80")) { // ideographic space
            at += 3;
        } else {
            break;
        }
    }
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March so the leap day falls at the end of a year; January and February
    // belong to the year before.
    y -= m <= 2;
    // era is the 400-year cycle of 146097 days; subtracting 399 makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy is the day within the March-based year; for January, m + 9 = 10 gives (1530 + 2) / 5 =
    // 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the count from 0000-03-01 to 1970-01-01. For 1970-01-01: y = 1969, era 4, yoe
    // 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool plausible(int year, int month, int day)
{
    return year >= 1990 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Reads an optional time of day and zone after a date. Sets seconds of the
// day and the zone offset in minutes (keeps default_offset when none).
void read_time_and_zone(const std::string &text, size_t at, int &seconds, int &offset)
{
    // at is a copy, so nothing read here moves the caller's position; seconds stays 0 whenever no
    // valid time follows.
    seconds = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == 't'))
        ++at;
    skip_spaces(text, at);
    // "下午9:30": the half of the day comes first in Chinese.
    bool afternoon = starts_with(text, at, "下午") || starts_with(text, at, "晚上");
    if (afternoon || starts_with(text, at, "上午") || starts_with(text, at, "早上"))
        at += 6;
    size_t start = at;
    int hour = read_number(text, at, 2);
    if (afternoon && hour >= 0 && hour < 12)
        hour += 12;
    // A number without a colon after it is not a time, so "2024-04-08 12 comments" keeps seconds
    // at 0.
    if (hour < 0 || at >= text.size() ||
        (text[at] != ':' && !starts_with(text, at, "：") && !starts_with(text, at, "时"))) {
        return;
    }
    // The full-width colon and 时 are three bytes each in UTF-8, the ASCII colon one.
    at += text[at] == ':' ? 1 : 3;
    int minute = read_number(text, at, 2);
    if (minute < 0 || hour > 23 || minute > 59) {
        at = start;
        return;
    }
    if (starts_with(text, at, "分"))
        at += 3;
    int second = 0;
    if (at < text.size() && text[at] == ':') {
        ++at;
        second = read_number(text, at, 2);
        if (second < 0 || second > 60)
            second = 0;
    }
    if (at < text.size() && text[at] == '.') { // fractions of a second
        ++at;
        while (at < text.size() && is_digit(text[at]))
            ++at;
    }
    size_t before_meridiem = at;
    skip_spaces(text, at);
    // Two letters ending in M or m are taken as the meridiem: "9:30 pm" gives hour 21, "12:05 am"
    // hour 0. Otherwise the skipped spaces are given back so the zone search starts right after
    // the time.
    if (at + 1 < text.size() && (text[at + 1] == 'M' || text[at + 1] == 'm')) {
        char c = static_cast<char>(tolower(static_cast<unsigned char>(text[at])));
        if (c == 'p' && hour < 12)
            hour += 12;
        else if (c == 'a' && hour == 12)
            hour = 0;
        at += 2;
    } else if (starts_with(text, at, "下午") && hour < 12) {
        hour += 12;
    } else {
        at = before_meridiem;
    }
    seconds = hour * 3600 + minute * 60 + second;
    // Z counts only directly after the time, before any space, as in "T09:30:00Z".
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        offset = 0;
        return;
    }
    skip_spaces(text, at);
    // GMT or UTC sets offset 0 and may still be followed by a signed offset, as in "GMT+8".
    if (starts_with(text, at, "GMT") || starts_with(text, at, "UTC")) {
        at += 3;
        offset = 0;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1;
        ++at;
        size_t zone_start = at;
        int hours = read_number(text, at, 2);
        if (hours < 0)
            return;
        int minutes = 0;
        if (at < text.size() && text[at] == ':')
            ++at;
        if (at < text.size() && is_digit(text[at]))
            minutes = read_number(text, at, 2);
        // At least two characters of offset are required, so "+05", "+5:30" and "+0530" count, but
        // "+5" does not. "+0530" reads 05 then 30, giving 330 minutes, and "-04:00" gives -240.
        if (at - zone_start >= 2 && hours <= 14 && minutes >= 0 && minutes < 60)
            offset = sign * (hours * 60 + minutes);
    }
}

int64_t to_millis(int year, int month, int day, int seconds, int offset)
{
    int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // offset is local time minus UTC, so it is subtracted: 2024-04-08 09:30 at +02:00 is day 19821
    // at 07:30 UTC.
    return ((days * 86400 + seconds) - static_cast<int64_t>(offset) * 60) * 1000;
}

const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

// Month number of an English month name (or its first three letters) at at.
int read_month_name(const std::string &text, size_t &at)
{
    if (at + 3 > text.size())
        return -1;
    char first[3];
    for (int i = 0; i < 3; ++i)
        first[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[at + i])));
    for (int m = 0; m < 12; ++m) {
        if (memcmp(first, kMonths[m], 3) != 0)
            continue;
        // A match inside a word is refused, so the "mar" in "summary" is not read as March.
        if (at > 0 && isalpha(static_cast<unsigned char>(text[at - 1])))
            return -1;
        at += 3;
        // The rest of the word and a following period are consumed, so "Apr", "April" and "Apr."
        // all give 4.
        while (at < text.size() && isalpha(static_cast<unsigned char>(text[at])))
            ++at;
        if (at < text.size() && text[at] == '.')
            ++at;
        return m + 1;
    }
    return -1;
}

// A numeric date starting at at: year, separator, month, separator, day.
bool numeric_date(const std::string &text, size_t &at, int &year, int &month, int &day)
{
    size_t cursor = at;
    year = read_number(text, cursor, 4);
    // The year must be exactly four digits starting at at.
    if (year < 1000 || cursor - at != 4)
        return false;
    bool chinese = starts_with(text, cursor, "年");
    // 年 marks the Chinese form "2024年4月8日". Otherwise the first separator (-, / or .) must appear
    // again between month and day, so "2024-04/08" is refused.
    char separator = chinese ? 0 : text[cursor];
    if (!chinese && separator != '-' && separator != '/' && separator != '.')
        return false;
    cursor += chinese ? 3 : 1;
    skip_spaces(text, cursor);
    month = read_number(text, cursor, 2);
    if (month < 0)
        return false;
    if (chinese ? !starts_with(text, cursor, "月") : text[cursor] != separator)
        return false;
    cursor += chinese ? 3 : 1;
    skip_spaces(text, cursor);
    day = read_number(text, cursor, 2);
    if (day < 0 || !plausible(year, month, day))
        return false;
    if (starts_with(text, cursor, "日"))
        cursor += 3;
    at = cursor;
    return true;
}

// "April 8, 2024" or "8 April 2024" starting at at.
bool english_date(const std::string &text, size_t &at, int &year, int &month, int &day)
{
    size_t cursor = at;
    // A leading digit means the day-first form "8 April 2024"; otherwise the month name comes
    // first.
    if (is_digit(text[cursor])) {
        day = read_number(text, cursor, 2);
        skip_spaces(text, cursor);
        month = read_month_name(text, cursor);
    } else {
        month = read_month_name(text, cursor);
        if (month < 0)
            return false;
        skip_spaces(text, cursor);
        day = read_number(text, cursor, 2);
        // Skips a two-letter ordinal suffix such as "th" in "April 8th, 2024".
        if (cursor + 2 <= text.size() && isalpha(static_cast<unsigned char>(text[cursor])))
            cursor += 2; // "8th"
    }
    if (month < 0 || day < 0)
        return false;
    skip_spaces(text, cursor);
    // A missing year, or one of five or more digits, reads as -1, which plausible rejects.
    year = read_number(text, cursor, 4);
    if (!plausible(year, month, day))
        return false;
    at = cursor;
    return true;
}

} // namespace

int64_t find_date_millis(const std::string &text, int default_offset)
{
    for (size_t at = 0; at < text.size(); ++at) {
        // Only the starts of digit runs are tried, so "12024-04-08" is not read as 2024-04-08 from
        // its second digit.
        if (at > 0 && is_digit(text[at - 1]))
            continue;
        int year = 0, month = 0, day = 0;
        size_t end = at;
        bool found = false;
        // Digits try the year-first form, then the day-first English form; letters try the
        // month-first form.
        if (is_digit(text[at]))
            found = numeric_date(text, end, year, month, day) ||
                    english_date(text, end = at, year, month, day);
        else if (isalpha(static_cast<unsigned char>(text[at])))
            found = english_date(text, end, year, month, day);
        if (!found)
            continue;
        // The first date found wins. Its time is counted default_offset minutes from UTC unless
        // the text names a zone.
        int seconds = 0, offset = default_offset;
        read_time_and_zone(text, end, seconds, offset);
        return to_millis(year, month, day, seconds, offset);
    }
    // -1 when no position starts a plausible date.
    return -1;
}
