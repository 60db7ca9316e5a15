// URL parsing for the HTTP client: scheme, host, port and path of an
// absolute or scheme-less URL, and the normalised full URL.
#include "lum_url.h"

#include <cstring>

namespace {

struct scheme_row {
    const char *name;
    const char *prefix;
    int32_t default_port;
    bool enabled;
};

// Tried in order; the index of a row is the URL record's scheme index.
const scheme_row scheme_table[] = {
    {"http", "http://", 80, true},
    {"https", "https://", 443, true},
    {"ftp", "ftp://", 21, true},
};
constexpr int32_t scheme_count = sizeof scheme_table / sizeof scheme_table[0];

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '+';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(const char *text, const char *prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (lower(*text) != *prefix)
            return false;
    return true;
}

// A control byte would end the request line early or smuggle header lines
// into the request: such URLs are refused outright.
bool has_control_byte(const char *text)
{
    for (; *text; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Texts of the record are 32-bit lengths; a URL this long is refused.
constexpr size_t longest_url = 0x3FFFFFFF;

// Index of the first byte of text that is one of stops, or the length.
size_t span_until(const char *text, const char *stops)
{
    return strcspn(text, stops);
}

// The scheme row the URL names, -1 when it names none that is enabled, or
// scheme_count when the URL has no scheme at all.
int32_t find_scheme(const char *text)
{
    size_t i = 0;
    while (is_scheme_char(text[i]))
        ++i;
    if (i == 0 || text[i] != ':')
        return scheme_count;
    for (int32_t row = 0; row < scheme_count; ++row)
        if (scheme_table[row].enabled && starts_with_nocase(text, scheme_table[row].prefix))
            return row;
    return -1;
}

// Length of the path up to the first "#" that does not follow "&" ("&#"
// character references survive).
size_t path_length(const char *path)
{
    size_t i = 0;
    for (; path[i]; ++i)
        if (path[i] == '#' && (i == 0 || path[i - 1] != '&'))
            break;
    return i;
}

} // namespace

extern "C" {

int32_t lum_url_parse(lum_url *url, const char *text)
{
    if (!url || !text || !*text)
        return LUM_URL_EMPTY;
    if (strlen(text) > longest_url || has_control_byte(text))
        return LUM_URL_BAD_REST;

    int32_t row = find_scheme(text);
    if (row < 0)
        return LUM_URL_SCHEME;
    const char *host = text;
    if (row < scheme_count)
        host += strlen(scheme_table[row].prefix);
    else
        row = 0;
    const scheme_row &scheme = scheme_table[row];

    // User information before "@" is dropped.
    size_t stop = span_until(host, "@/?#;");
    if (host[stop] == '@')
        host += stop + 1;
    size_t host_length = span_until(host, ":/;?#");
    if (host_length == 0)
        return LUM_URL_NO_HOST;

    const char *rest = host + host_length;
    int32_t port = scheme.default_port;
    if (*rest == ':') {
        ++rest;
        size_t digits = span_until(rest, "/:?#");
        if (digits > 0) {
            int32_t value = 0;
            for (size_t i = 0; i < digits; ++i) {
                if (!is_digit(rest[i]))
                    return LUM_URL_BAD_PORT;
                value = value * 10 + (rest[i] - '0');
                if (value > 65535)
                    return LUM_URL_BAD_PORT;
            }
            port = value;
        }
        rest += digits;
    }

    const char *path = "/";
    size_t path_size = 1;
    if (*rest == '/') {
        path = rest;
        path_size = path_length(rest);
    } else if (*rest) {
        return LUM_URL_BAD_REST;
    }

    url->scheme = row;
    url->port = port;
    nox_string_copy(&url->host, host, static_cast<int32_t>(host_length));
    nox_string_copy(&url->path, path, static_cast<int32_t>(path_size));
    nox_string_copy(&url->full, scheme.prefix, -1);
    nox_string_append(&url->full, host, static_cast<int32_t>(host_length));
    if (port != scheme.default_port) {
        nox_string_append_char(&url->full, ':');
        nox_string_append_number(&url->full, port);
    }
    nox_string_append(&url->full, path, static_cast<int32_t>(path_size));
    return LUM_URL_OK;
}

void lum_url_clear(lum_url *url)
{
    if (!url)
        return;
    nox_string_term(&url->full);
    nox_string_term(&url->host);
    nox_string_term(&url->path);
    url->scheme = 0;
    url->port = 80;
}

void lum_url_empty(lum_url *url)
{
    if (!url)
        return;
    nox_string_shrink(&url->full, 0);
    nox_string_shrink(&url->host, 0);
    nox_string_shrink(&url->path, 0);
    url->scheme = 0;
    url->port = 80;
}

} // extern "C"
