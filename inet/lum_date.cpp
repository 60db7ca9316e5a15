// HTTP date parsing: four fixed formats read by a small strptime-like
// scanner, converted with mktime plus the zone offset.
#include "lum_date.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

const char *const kFormats[] = {
    "%a, %d %b %Y %T %Z",
    "%A, %d-%b-%y %T %Z",
    "%a %b %d %T %Y %Z",
    "%a, %d-%b-%Y %T %Z",
};

const char *const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char *const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

struct Zone {
    const char *name;
    int32_t minutes; // added to the local reading to reach UTC
};

const Zone kZones[] = {
    {"GMT", 0},     {"UTC", 0},     {"WET", 0},     {"BST", -60},   {"WAT", 60},    {"AST", 240},
    {"ADT", 180},   {"EST", 300},   {"EDT", 240},   {"CST", 360},   {"CDT", 300},   {"MST", 420},
    {"MDT", 360},   {"PST", 480},   {"PDT", 420},   {"YST", 540},   {"YDT", 480},   {"HST", 600},
    {"HDT", 540},   {"CAT", 600},   {"AHST", 600},  {"NT", 660},    {"IDLW", 720},  {"CET", -60},
    {"MET", -60},   {"MEWT", -60},  {"MEST", -120}, {"CEST", -120}, {"MESZ", -120}, {"FWT", -60},
    {"FST", -120},  {"EET", -120},  {"WAST", -420}, {"WADT", -480}, {"CCT", -480},  {"JST", -540},
    {"EAST", -600}, {"EADT", -660}, {"GST", -600},  {"NZT", -720},  {"NZST", -720}, {"NZDT", -780},
    {"IDLE", -720},
};

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char *skip_space(const char *p)
{
    while (is_space(*p))
        ++p;
    return p;
}

// Matches one of the names, the full forms before the three-letter ones;
// returns the index or -1.
int32_t read_name(const char **text, const char *const *names, int32_t count)
{
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < count; ++i) {
            size_t length = pass == 0 ? strlen(names[i]) : 3;
            if (strncasecmp(*text, names[i], length) == 0) {
                *text += length;
                return i;
            }
        }
    }
    return -1;
}

// Reads up to max_digits digits after leading blanks, stopping once another
// digit would pass the field's maximum; the value must lie in [low, high].
bool read_number(const char **text, int32_t max_digits, int32_t low, int32_t high, int32_t *value)
{
    const char *p = *text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!is_digit(*p))
        return false;
    int32_t number = 0;
    for (int32_t digits = 0; digits < max_digits && is_digit(*p); ++digits) {
        number = number * 10 + (*p++ - '0');
        if (number * 10 >= high)
            break;
    }
    if (number < low || number > high)
        return false;
    *text = p;
    *value = number;
    return true;
}

bool read_char(const char **text, char expected)
{
    if (**text != expected)
        return false;
    ++*text;
    return true;
}

bool read_clock(const char **text, struct tm *fields)
{
    return read_number(text, 2, 0, 23, &fields->tm_hour) && read_char(text, ':') &&
           read_number(text, 2, 0, 59, &fields->tm_min) && read_char(text, ':') &&
           read_number(text, 2, 0, 61, &fields->tm_sec);
}

// "+hhmm" or a known zone name filling the rest of the text (white space
// after it is allowed). Anything else is left unread and fails the format
// later, except a "-hhmm" zone, which fails at once.
bool read_zone(const char **text, int64_t *offset)
{
    const char *p = *text;
    if (*p == '+') {
        int32_t value = 0, digits = 0;
        for (; digits < 4 && is_digit(p[1 + digits]); ++digits)
            value = value * 10 + (p[1 + digits] - '0');
        if (digits == 4 && value <= 1400) {
            *offset = -static_cast<int64_t>(value / 100 * 60 + value % 100) * 60;
            *text = p + 5;
        }
        return true;
    }
    if (*p == '-')
        return false;
    size_t length = 0;
    while (p[length] && !is_space(p[length]))
        ++length;
    if (length == 0 || *skip_space(p + length))
        return true;
    for (const Zone &zone : kZones) {
        if (strlen(zone.name) == length && strncasecmp(p, zone.name, length) == 0) {
            *offset = static_cast<int64_t>(zone.minutes) * 60;
            *text = p + length;
            break;
        }
    }
    return true;
}

bool read_directive(char directive, const char **text, struct tm *fields, int64_t *offset)
{
    int32_t value = 0;
    switch (directive) {
    case 'a':
    case 'A':
        value = read_name(text, kDayNames, 7);
        fields->tm_wday = value;
        return value >= 0;
    case 'b':
        value = read_name(text, kMonthNames, 12);
        fields->tm_mon = value;
        return value >= 0;
    case 'd':
        return read_number(text, 2, 1, 31, &fields->tm_mday);
    case 'Y':
        if (!read_number(text, 4, 0, 9999, &value))
            return false;
        fields->tm_year = value - 1900;
        return true;
    case 'y':
        if (!read_number(text, 2, 0, 99, &value))
            return false;
        fields->tm_year = value > 68 ? value : value + 100;
        return true;
    case 'T':
        return read_clock(text, fields);
    case 'Z':
        return read_zone(text, offset);
    default:
        return false;
    }
}

// Runs one format over the text; true when the whole format was consumed and
// only white space is left.
bool scan(const char *format, const char *text, struct tm *fields, int64_t *offset)
{
    for (const char *f = format; *f; ++f) {
        if (is_space(*f)) {
            text = skip_space(text);
        } else if (*f == '%' && f[1]) {
            if (!read_directive(*++f, &text, fields, offset))
                return false;
        } else if (!read_char(&text, *f)) {
            return false;
        }
    }
    return *skip_space(text) == 0;
}

} // namespace

extern "C" {

int64_t LUM_API lum_http_atotm(const char *text)
{
    if (!text)
        return -1;
    for (const char *format : kFormats) {
        struct tm fields;
        memset(&fields, 0, sizeof fields);
        int64_t offset = 0;
        if (!scan(format, text, &fields, &offset))
            continue;
        errno = 0;
        time_t seconds = mktime(&fields);
        // A conversion the C library cannot represent counts as no match.
        if (seconds == static_cast<time_t>(-1) && errno != 0)
            return -1;
        return static_cast<int64_t>(seconds) + offset;
    }
    return -1;
}

} // extern "C"
