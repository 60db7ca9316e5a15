// Cookie rules: Set-Cookie parsing, the domain and path decisions of the
// store rule, and the Cookie header value of a request.
#include "lum_cookie.h"

#include "lum_cookie_jar.h"
#include "lum_date.h"
#include "lum_http.h"
#include "lum_public_suffix.h"
#include "lum_session_jar.h"
#include "lum_url.h"
#include "nox_char.h"
#include "nox_memory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// One name or value of a Set-Cookie pair: a range of the value text.
struct Piece {
    const char *text;
    int32_t length;
    bool present;
};

const char *const kTwoLabelEndings[] = {".com", ".edu", ".net", ".org", ".gov", ".mil", ".int"};

const char *text_or_empty(const char *text)
{
    return text ? text : "";
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_name_start(unsigned char c)
{
    return c == '!' || (c >= '#' && c <= '+') || (c >= '-' && c <= ':') || c == '<' ||
           (c >= '>' && c <= '~');
}

bool is_name_char(unsigned char c)
{
    return c >= '!' && c <= '~' && c != '"' && c != ',';
}

bool piece_is(const Piece &piece, const char *name)
{
    return static_cast<size_t>(piece.length) == strlen(name) &&
           strncasecmp(piece.text, name, static_cast<size_t>(piece.length)) == 0;
}

// Copies the piece into a char buffer; an empty piece leaves it null.
bool set_text(char **var, const Piece &piece)
{
    nox_char_copy(var, piece.text, piece.length);
    return piece.length == 0 || *var != nullptr;
}

int64_t add_seconds(int64_t now, int64_t seconds)
{
    if (seconds > 0 && now > INT64_MAX - seconds)
        return INT64_MAX;
    if (seconds < 0 && now < INT64_MIN - seconds)
        return INT64_MIN;
    return now + seconds;
}

// Leading decimal number with an optional sign, saturating; false when the
// text does not begin with one.
bool read_decimal(const Piece &piece, int64_t *value)
{
    int32_t i = 0;
    bool negative = false;
    if (i < piece.length && (piece.text[i] == '-' || piece.text[i] == '+'))
        negative = piece.text[i++] == '-';
    if (i >= piece.length || piece.text[i] < '0' || piece.text[i] > '9')
        return false;
    int64_t number = 0;
    for (; i < piece.length && piece.text[i] >= '0' && piece.text[i] <= '9'; ++i) {
        int digit = piece.text[i] - '0';
        number = number > (INT64_MAX - digit) / 10 ? INT64_MAX : number * 10 + digit;
    }
    *value = negative ? -number : number;
    return true;
}

// A date that cannot be read is ignored, as if the attribute were absent:
// it neither expires the cookie nor deletes a stored one.
bool apply_expires(lum_cookie *cookie, const Piece &value, int64_t now)
{
    char *date = nullptr;
    if (!set_text(&date, value))
        return false;
    int64_t parsed = lum_http_atotm(date);
    nox_char_term(&date);
    if (parsed == -1)
        return true;
    cookie->has_expiry = 1;
    cookie->expiry = parsed;
    if (cookie->expiry < now)
        cookie->expired = 1;
    return true;
}

// A Max-Age that does not begin with a decimal number is refused like -1:
// the cookie is not stored and a stored one is left alone.
bool apply_max_age(lum_cookie *cookie, const Piece &value, int64_t now)
{
    int64_t seconds = 0;
    if (!read_decimal(value, &seconds) || seconds == -1)
        return false;
    cookie->has_expiry = 1;
    cookie->expiry = add_seconds(now, seconds);
    if (seconds == 0)
        cookie->expired = 1;
    return true;
}

// The first pair is the cookie itself; later pairs are attributes. False
// refuses the whole value.
bool apply_pair(lum_cookie *cookie, int32_t index, const Piece &name, const Piece &value,
                int64_t now)
{
    if (index == 0)
        return value.present && set_text(&cookie->name, name) && set_text(&cookie->value, value);
    bool has_value = value.present && value.length > 0;
    if (piece_is(name, "domain")) {
        if (!has_value)
            return false;
        Piece domain = value;
        if (domain.text[0] == '.') {
            ++domain.text;
            --domain.length;
        }
        if (!set_text(&cookie->domain, domain))
            return false;
        if (cookie->domain)
            nox_char_make_lower(cookie->domain);
        return true;
    }
    if (piece_is(name, "path"))
        return has_value && set_text(&cookie->path, value);
    if (piece_is(name, "expires"))
        return has_value && apply_expires(cookie, value, now);
    if (piece_is(name, "max-age"))
        return has_value && apply_max_age(cookie, value, now);
    if (piece_is(name, "secure"))
        cookie->secure = 1;
    return true;
}

const char *skip_space(const char *p)
{
    while (is_space(*p))
        ++p;
    return p;
}

// Reads the value after "=": quoted (the quotes are dropped) or plain up to
// ";" with trailing white space removed. Line breaks inside a value are
// refused so that a stored value can never split the Cookie header.
bool read_value(const char **cursor, Piece *value)
{
    const char *p = skip_space(*cursor);
    value->present = true;
    if (*p == '"') {
        const char *close = strchr(p + 1, '"');
        if (!close)
            return false;
        value->text = p + 1;
        value->length = static_cast<int32_t>(close - p - 1);
        // Only white space may follow the closing quote.
        p = skip_space(close + 1);
        if (*p && *p != ';')
            return false;
    } else {
        const char *end = p + strcspn(p, ";");
        const char *last = end;
        while (last > p && is_space(last[-1]))
            --last;
        value->text = p;
        value->length = static_cast<int32_t>(last - p);
        p = end;
    }
    *cursor = p;
    return !memchr(value->text, '\r', static_cast<size_t>(value->length)) &&
           !memchr(value->text, '\n', static_cast<size_t>(value->length));
}

// The Set-Cookie state machine. An empty value (no pair at all) is refused:
// there is no cookie to store.
bool parse_set_cookie(const char *text, lum_cookie *cookie, int64_t now)
{
    if (strlen(text) > INT32_MAX / 2)
        return false;
    const char *p = text;
    for (int32_t index = 0;; ++index) {
        p = skip_space(p);
        if (!*p)
            return index > 0;
        if (!is_name_start(static_cast<unsigned char>(*p)))
            return false;
        Piece name = {p, 0, true};
        for (; *p && *p != ';' && *p != '=' && !is_space(*p); ++p) {
            if (!is_name_char(static_cast<unsigned char>(*p)))
                return false;
        }
        name.length = static_cast<int32_t>(p - name.text);
        p = skip_space(p);
        Piece value = {p, 0, false};
        if (*p == '=') {
            ++p;
            if (!read_value(&p, &value))
                return false;
        } else if (*p && *p != ';') {
            return false;
        }
        if (*p == ';')
            ++p;
        if (!apply_pair(cookie, index, name, value, now))
            return false;
    }
}

// A parent domain of two labels is trusted only under the generic endings
// or with a first label of four or more characters.
bool is_acceptable_domain(const char *domain)
{
    const char *p = domain[0] == '.' ? domain + 1 : domain;
    const char *first = p;
    size_t first_length = 0;
    int32_t labels = 0;
    while (*p) {
        const char *start = p;
        p += strcspn(p, ".");
        if (p == start)
            return false;
        if (labels++ == 0)
            first_length = static_cast<size_t>(p - first);
        if (*p == '.')
            ++p;
    }
    if (labels < 2)
        return false;
    if (labels >= 3)
        return true;
    size_t length = strlen(domain);
    for (const char *ending : kTwoLabelEndings) {
        if (length >= 4 && strcasecmp(domain + length - 4, ending) == 0)
            return true;
    }
    return first_length >= 4;
}

bool domain_matches(const char *domain, const char *host)
{
    if (lum_is_dotted_quad(domain))
        return strcmp(domain, host) == 0;
    if (strcasecmp(domain, host) == 0)
        return true;
    size_t domain_length = strlen(domain), host_length = strlen(host);
    if (domain_length > host_length || strcasecmp(host + host_length - domain_length, domain) != 0)
        return false;
    if (!is_acceptable_domain(domain))
        return false;
    if (domain[0] == '.')
        return true;
    return host[host_length - domain_length - 1] == '.';
}

bool path_begins_with(const char *request_path, const char *cookie_path)
{
    cookie_path = text_or_empty(cookie_path);
    return strncasecmp(request_path, cookie_path, strlen(cookie_path)) == 0;
}

// A Domain attribute naming a public suffix would reach every stranger's
// site under it: refused as browsers do. Equal to the host, it leaves a
// host-only cookie (the attribute is dropped); otherwise the cookie goes.
bool passes_public_suffix(lum_cookie *cookie, const char *host)
{
    if (!cookie->domain || !lum_is_public_suffix(cookie->domain))
        return true;
    if (strcasecmp(cookie->domain, host) != 0)
        return false;
    nox_char_term(&cookie->domain);
    return true;
}

// Domain, port and path from the request, as the store rule decides them.
// False when the cookie is refused: a public-suffix domain of another host,
// or a path of its own that does not cover the request path.
bool settle_cookie(lum_cookie *cookie, const char *host, int32_t port, const char *path)
{
    if (!passes_public_suffix(cookie, host))
        return false;
    if (!cookie->domain || !domain_matches(cookie->domain, host)) {
        if (!nox_char_copy(&cookie->domain, host, -1))
            return false;
        nox_char_make_lower(cookie->domain);
        cookie->host_only = 1;
        if (port != 80 && port != 443)
            cookie->port = port;
    }
    if (cookie->path)
        return path_begins_with(path, cookie->path);
    // The default path ends at the last "/" before any query, so a "/"
    // inside the query does not become part of it.
    size_t end = strcspn(path, "?");
    size_t length = end;
    for (size_t i = end; i > 0; --i) {
        if (path[i - 1] == '/') {
            length = i;
            break;
        }
    }
    Piece whole = {path, static_cast<int32_t>(length), true};
    return set_text(&cookie->path, whole);
}

bool is_sendable(const lum_cookie *cookie, const char *host, int32_t port, const char *path,
                 int32_t secure, int64_t now)
{
    return (cookie->expiry == 0 || cookie->expiry >= now) && (!cookie->secure || secure) &&
           (cookie->port == -1 || cookie->port == port) &&
           (!cookie->host_only || strcasecmp(text_or_empty(cookie->domain), host) == 0) &&
           path_begins_with(path, cookie->path);
}

// Longer domains first, then longer paths; stable so that newer cookies of
// the same list keep their place ahead of older ones.
bool sends_before(const lum_cookie *a, const lum_cookie *b)
{
    size_t domain_a = strlen(text_or_empty(a->domain)), domain_b = strlen(text_or_empty(b->domain));
    if (domain_a != domain_b)
        return domain_a > domain_b;
    return strlen(text_or_empty(a->path)) > strlen(text_or_empty(b->path));
}

// Writes the cookies in order, leaving out those that would take the value
// past the header limit; the ones sent count as used.
void write_cookies(lum_cookie **cookies, int32_t count, nox_string *output)
{
    nox_string_copy(output, "", 0);
    for (int32_t i = 0; i < count; ++i) {
        const char *name = text_or_empty(cookies[i]->name);
        const char *value = text_or_empty(cookies[i]->value);
        size_t separator = output->length > 0 ? 2 : 0;
        size_t grown =
            static_cast<size_t>(output->length) + separator + strlen(name) + 1 + strlen(value);
        if (grown > LUM_COOKIE_HEADER_LIMIT)
            continue;
        if (separator)
            nox_string_append(output, "; ", 2);
        nox_string_append(output, name, -1);
        nox_string_append_char(output, '=');
        nox_string_append(output, value, -1);
        lum_jar_touch(cookies[i]);
    }
}

// Name and value within the jar's bound for one cookie.
bool fits_size(const lum_cookie *cookie)
{
    return strlen(text_or_empty(cookie->name)) + strlen(text_or_empty(cookie->value)) <=
           LUM_COOKIE_MAX_SIZE;
}

// Takes the sendable cookies of the lists, orders them and writes them out.
void build_from_lists(nox_lists **lists, int32_t found, const char *host, int32_t port,
                      const char *path, int32_t secure, nox_string *output)
{
    int64_t total = 0;
    for (int32_t i = 0; i < found; ++i)
        total += lists[i]->count;
    lum_cookie **taken =
        static_cast<lum_cookie **>(nox_malloc(sizeof(lum_cookie *) * static_cast<size_t>(total)));
    int32_t count = 0;
    int64_t now = lum_cookie_now();
    for (int32_t i = 0; i < found && taken; ++i) {
        nox_list_pos pos = nox_lists_get_head_position(lists[i]);
        while (pos && count < total) {
            lum_cookie *cookie = reinterpret_cast<lum_cookie *>(nox_lists_get_next(lists[i], &pos));
            if (cookie && is_sendable(cookie, host, port, path, secure, now))
                taken[count++] = cookie;
        }
    }
    std::stable_sort(taken, taken + count, sends_before);
    write_cookies(taken, count, output);
    nox_free(taken);
}

} // namespace

extern "C" {

void lum_cookie_store(lum_session *session, const char *host, int32_t port, const char *path,
                      const char *value)
{
    if (!session || !host || !*host || !value)
        return;
    path = text_or_empty(path);
    lum_cookie cookie;
    memset(&cookie, 0, sizeof cookie);
    cookie.port = -1;
    if (parse_set_cookie(value, &cookie, lum_cookie_now()) && fits_size(&cookie) &&
        settle_cookie(&cookie, host, port, path)) {
        nox_mutex_lock(&session->mutex);
        if (cookie.expired)
            lum_jar_remove(session, &cookie);
        else
            lum_jar_add(session, &cookie);
        nox_mutex_unlock(&session->mutex);
    }
    // Still set when the cookie was discarded, removed or not stored.
    lum_cookie_free_texts(&cookie);
}

int32_t lum_cookie_build(lum_session *session, const char *host, int32_t port, const char *path,
                         int32_t secure, nox_string *output)
{
    if (!session || !host || !*host || !output)
        return 0;
    path = text_or_empty(path);
    nox_lists **lists = static_cast<nox_lists **>(
        nox_malloc(sizeof(nox_lists *) * static_cast<size_t>(lum_jar_lookup_count(host))));
    if (!lists)
        return 0;
    nox_mutex_lock(&session->mutex);
    int32_t found = lum_jar_collect(session, host, lists);
    if (found > 0)
        build_from_lists(lists, found, host, port, path, secure, output);
    nox_mutex_unlock(&session->mutex);
    nox_free(lists);
    return found > 0;
}

void LUM_API lum_http_set_cookie(lum_http *http, const char *url, const char *value)
{
    if (!http || !http->session || !url || !value)
        return;
    lum_url parsed;
    memset(&parsed, 0, sizeof parsed);
    if (lum_url_parse(&parsed, url) == LUM_URL_OK)
        lum_cookie_store(http->session, parsed.host.text, parsed.port, parsed.path.text, value);
    lum_url_clear(&parsed);
}

void LUM_API lum_http_get_cookie(lum_http *http, const char *url, nox_string *output)
{
    if (!http || !http->session || !url || !output)
        return;
    lum_url parsed;
    memset(&parsed, 0, sizeof parsed);
    if (lum_url_parse(&parsed, url) == LUM_URL_OK)
        lum_cookie_build(http->session, parsed.host.text, parsed.port, parsed.path.text,
                         parsed.scheme == LUM_SCHEME_HTTPS, output);
    lum_url_clear(&parsed);
}

} // extern "C"
