// The request header set: defaults, setting headers by name, building the
// set for one request, and serialising it into one send buffer.
#include <openssl/evp.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "lum_cookie_jar.h"
#include "lum_http_internal.h"
#include "lum_text.h"

namespace {

// Values lum_request_reset writes into the fixed fields.
const char default_accept[] = "*/*";
const char default_accept_language[] = "zh-cn";
const char default_cache_control[] = "no-cache";
const char default_connection[] = "Close";
const char default_user_agent[] = "Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko";
// Used only when a request body is sent and no Content-Type pair exists yet.
const char form_content_type[] = "application/x-www-form-urlencoded";

// Element hooks for the extra-pair array: they build and destroy a lum_mime in place at the
// element's address.
void NOX_CDECL construct_pair(uintptr_t element)
{
    lum_mime_init(reinterpret_cast<lum_mime *>(element));
}

void NOX_CDECL destroy_pair(uintptr_t element)
{
    lum_mime_term(reinterpret_cast<lum_mime *>(element));
}

// text must be NUL-terminated; its strlen is the copied length.
void copy_text(nox_string *field, const char *text)
{
    nox_string_copy(field, text, static_cast<int32_t>(strlen(text)));
}

// The fixed field a header name stands for, or 0 for an extra header.
nox_string *fixed_field(lum_http_request *request, const char *name, int32_t length)
{
    // These six names have their own fields, always serialised, so setting one replaces its value
    // instead of adding a line.
    if (lum_text_iequal(name, length, "Accept"))
        return &request->accept;
    if (lum_text_iequal(name, length, "Accept-Language"))
        return &request->accept_language;
    if (lum_text_iequal(name, length, "Cache-Control"))
        return &request->cache_control;
    if (lum_text_iequal(name, length, "Connection"))
        return &request->connection;
    if (lum_text_iequal(name, length, "Host"))
        return &request->host;
    if (lum_text_iequal(name, length, "User-Agent"))
        return &request->user_agent;
    return nullptr;
}

lum_mime *find_pair(const lum_http_request *request, const char *name, int32_t length)
{
    for (int32_t i = 0; i < request->extra.count; ++i) {
        lum_mime *pair = reinterpret_cast<lum_mime *>(nox_arrays_get_at(&request->extra, i));
        // Names compare without regard to case and null slots are skipped; the first match in
        // insertion order is returned.
        if (pair && nox_string_icompare(&pair->first, name, length) == 0)
            return pair;
    }
    return nullptr;
}

void set_header(lum_http_request *request, const char *name, const char *value)
{
    lum_request_set(request, name, static_cast<int32_t>(strlen(name)), value,
                    static_cast<int32_t>(strlen(value)));
}

// "Basic " and the Base64 form of "user:password" into header.
bool basic_credentials(const nox_string *user, const nox_string *password, nox_string *header)
{
    // Scratch buffer for the plain "user:password" text, wiped before it is freed.
    nox_string plain;
    nox_string_init(&plain);
    // ok turns false on the first failed append and skips the rest.
    bool ok = lum_string_add(&plain, user->text, user->length) && lum_string_add(&plain, ":", 1) &&
              lum_string_add(&plain, password->text, password->length);
    // Base64 yields 4 bytes for every 3 input bytes, rounded up: "ab:cd" (5 bytes) needs 8.
    int64_t encoded = 4 * ((static_cast<int64_t>(plain.length) + 2) / 3);
    nox_string_copy(header, "Basic ", 6);
    // A length of 6 confirms the prefix was stored before room is reserved behind it.
    ok = ok && header->length == 6 && lum_string_reserve(header, 6 + encoded);
    if (ok) {
        // EVP_EncodeBlock returns the count of encoded bytes; the header is then cut to the prefix
        // plus that count.
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(header->text + 6),
                                reinterpret_cast<const unsigned char *>(plain.text), plain.length);
        nox_string_shrink(header, 6 + n);
    }
    // The plain credentials do not linger on the heap.
    if (plain.text)
        memset(plain.text, 0, static_cast<size_t>(plain.capacity));
    nox_string_term(&plain);
    // On failure header may hold only "Basic ", and set_credentials then sets nothing.
    return ok;
}

void set_credentials(lum_http_request *request, const char *name, const nox_string *user,
                     const nox_string *password)
{
    nox_string value;
    nox_string_init(&value);
    // name is the header to fill, Authorization or Proxy-Authorization.
    if (basic_credentials(user, password, &value))
        lum_request_set(request, name, static_cast<int32_t>(strlen(name)), value.text,
                        value.length);
    nox_string_term(&value);
}

// "%s", "[%s]", "%s:%d" or "[%s]:%d".
void set_host(lum_http *http, int32_t default_port)
{
    const lum_url *url = &http->url;
    nox_string *host = &http->request.host;
    // A colon in the host marks an IPv6 literal, which needs brackets so its colons are not read
    // as the port separator.
    bool literal_v6 = nox_string_find_char(&url->host, ':') >= 0;
    nox_string_shrink(host, 0);
    if (literal_v6)
        nox_string_append_char(host, '[');
    nox_string_append(host, url->host.text, url->host.length);
    if (literal_v6)
        nox_string_append_char(host, ']');
    // The port is written only when it differs from the scheme's default: host h on port 8080 over
    // http gives "h:8080", on 80 just "h".
    if (url->port != default_port) {
        nox_string_append_char(host, ':');
        nox_string_append_number(host, url->port);
    }
}

int32_t scheme_default_port(int32_t scheme)
{
    // HTTPS uses 443, FTP 21 and every other scheme 80.
    return scheme == LUM_SCHEME_HTTPS ? 443 : scheme == LUM_SCHEME_FTP ? 21 : 80;
}

void set_cookie(lum_http *http)
{
    nox_string cookie;
    nox_string_init(&cookie);
    const lum_url *url = &http->url;
    // The last argument tells the jar whether the request goes over https.
    int32_t found = lum_cookie_build(http->session, url->host.text ? url->host.text : "", url->port,
                                     url->path.text ? url->path.text : "/",
                                     url->scheme == LUM_SCHEME_HTTPS, &cookie);
    // A value holding a line break could add lines to the request: not sent.
    if (found && cookie.length > 0 && !lum_text_has_control(cookie.text, cookie.length))
        lum_request_set(&http->request, "Cookie", 6, cookie.text, cookie.length);
    nox_string_term(&cookie);
}

void set_body_headers(lum_http *http)
{
    const char *body = http->option.request_body;
    lum_http_request *request = &http->request;
    // A Content-Type set earlier is kept; user lines applied later can still replace it.
    if (!find_pair(request, "Content-Type", 12))
        set_header(request, "Content-Type", form_content_type);
    // 24 bytes hold the decimal form of any size_t plus the NUL.
    char digits[24];
    // The length counts bytes up to the body's NUL: "a=1&b=2" gives 7.
    snprintf(digits, sizeof digits, "%zu", strlen(body));
    set_header(request, "Content-Length", digits);
}

// Caller lines "Name: value": the name is trimmed, blanks after the colon
// skipped; a line without a value is left out.
void apply_user_lines(lum_http *http)
{
    // Run last in lum_http_build_request, so these lines override defaults and built headers of
    // the same name.
    const nox_array *lines = &http->option.user_headers;
    for (int32_t i = 0; i < lines->count; ++i) {
        const char *line = nox_array_get_at(lines, i);
        if (!line)
            continue;
        // The first colon splits name from value, so the value may itself hold colons.
        const char *colon = strchr(line, ':');
        if (!colon)
            continue;
        const char *name = line;
        int32_t name_length = static_cast<int32_t>(colon - line);
        lum_text_trim(&name, &name_length);
        const char *value = colon + 1;
        // Leading blanks of the value are skipped; trailing ones stay.
        while (*value == ' ' || *value == '\t')
            ++value;
        if (!*value || name_length == 0)
            continue;
        lum_request_set(&http->request, name, name_length, value,
                        static_cast<int32_t>(strlen(value)));
    }
}

bool has_control(const nox_string *field)
{
    return lum_text_has_control(field->text, field->length) != 0;
}

// Bytes of one "Name: value" CR LF line.
int64_t line_size(size_t name_length, int32_t value_length)
{
    // name_length excludes ": " and value_length excludes CR LF: "Host" with a 9-byte value gives
    // 4 + 2 + 9 + 2 = 17.
    return static_cast<int64_t>(name_length) + 2 + value_length + 2;
}

// Writes pieces into the request buffer, which was sized beforehand.
struct writer {
    // No bounds checks: lum_http_serialise sizes the buffer first, so both of its passes must
    // cover the same pieces in the same order.
    uint8_t *at;

    void put(const void *data, size_t count)
    {
        if (count > 0) {
            memcpy(at, data, count);
            at += count;
        }
    }
    void put(const nox_string *text) { put(text->text, static_cast<size_t>(text->length)); }
    void put(const char *text) { put(text, strlen(text)); }
    // name already ends in ": ", as in the fixed_line table.
    void line(const char *name, const nox_string *value)
    {
        put(name);
        put(value);
        put("\r\n", 2);
    }
};

struct fixed_line {
    // Header name including its ": " separator.
    const char *name;
    const nox_string *value;
};

} // namespace

extern "C" {

void lum_request_init(lum_http_request *request)
{
    // Zeroing first gives every string an empty start and makes the array's fields known before
    // nox_arrays_init.
    memset(request, 0, sizeof *request);
    nox_arrays_init(&request->extra, 1);
    // Each pool block holds exactly one lum_mime pair.
    if (request->extra.pool)
        request->extra.pool->block_size = sizeof(lum_mime);
    lum_request_reset(request);
}

void lum_request_term(lum_http_request *request)
{
    // Pairs are destroyed before their array is released; then each fixed string is freed.
    nox_arrays_free_all(&request->extra, destroy_pair);
    nox_arrays_term(&request->extra);
    nox_string *texts[] = {
        &request->method,        &request->target,     &request->accept, &request->accept_language,
        &request->cache_control, &request->connection, &request->host,   &request->user_agent};
    for (nox_string *text : texts)
        nox_string_term(text);
}

void lum_request_reset(lum_http_request *request)
{
    // Unlike the other fixed fields, target and host get no default and are emptied.
    copy_text(&request->method, "GET");
    nox_string_shrink(&request->target, 0);
    copy_text(&request->accept, default_accept);
    copy_text(&request->accept_language, default_accept_language);
    copy_text(&request->cache_control, default_cache_control);
    copy_text(&request->connection, default_connection);
    nox_string_shrink(&request->host, 0);
    copy_text(&request->user_agent, default_user_agent);
    nox_arrays_free_all(&request->extra, destroy_pair);
}

void lum_request_set(lum_http_request *request, const char *name, int32_t name_length,
                     const char *value, int32_t value_length)
{
    nox_string *field = fixed_field(request, name, name_length);
    if (field) {
        nox_string_copy(field, value, value_length);
        return;
    }
    lum_mime *pair = find_pair(request, name, name_length);
    // A name that is neither fixed nor present is appended as a new pair; if no element can be
    // made, the header is dropped.
    if (!pair) {
        pair = reinterpret_cast<lum_mime *>(nox_arrays_append_new(&request->extra, construct_pair));
        if (!pair)
            return;
        nox_string_copy(&pair->first, name, name_length);
    }
    nox_string_copy(&pair->second, value, value_length);
}

lum_mime *lum_request_find(const lum_http_request *request, const char *name)
{
    return find_pair(request, name, static_cast<int32_t>(strlen(name)));
}

int32_t lum_http_build_request(lum_http *http, const char *method)
{
    lum_http_option *option = &http->option;
    lum_http_request *request = &http->request;
    // Option texts go into header lines verbatim (or into the request line
    // for the proxy target): a control byte could smuggle lines in.
    if (has_control(&option->referer) || has_control(&option->proxy_host) ||
        has_control(&option->user) || has_control(&option->proxy_user))
        return lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_BAD_FIELD, LUM_RESULT_BAD_FIELD);

    // A non-empty proxy host means the request goes through a proxy.
    bool proxied = !nox_string_is_empty(&option->proxy_host);
    copy_text(&request->method, method);
    // Through a proxy, plain http sends the full URL as target; https, tunnelled, and direct
    // requests send only the path.
    const nox_string *target =
        proxied && http->url.scheme != LUM_SCHEME_HTTPS ? &http->url.full : &http->url.path;
    nox_string_copy(&request->target, target->text, target->length);

    // Headers are set in order, so a later one replaces an earlier one of the same name: user
    // lines beat everything here.
    if (!nox_string_is_empty(&option->referer))
        lum_request_set(request, "Referer", 7, option->referer.text, option->referer.length);
    if (proxied && !nox_string_is_empty(&option->proxy_user))
        set_credentials(request, "Proxy-Authorization", &option->proxy_user,
                        &option->proxy_password);
    if (!nox_string_is_empty(&option->user))
        set_credentials(request, "Authorization", &option->user, &option->password);
    set_host(http, scheme_default_port(http->url.scheme));
    if (http->session)
        set_cookie(http);
    if (option->request_body && *option->request_body)
        set_body_headers(http);
    apply_user_lines(http);
    return LUM_RESULT_OK;
}

int32_t lum_http_serialise(lum_http *http)
{
    const lum_http_request *request = &http->request;
    const char *body = http->option.request_body;
    size_t body_length = body ? strlen(body) : 0;
    // HTTP/1.0 is used unless the http11 option is set.
    const char *version = http->option.http11 ? "HTTP/1.1" : "HTTP/1.0";
    const fixed_line fixed[] = {
        {"Host: ", &request->host},
        {"Accept: ", &request->accept},
        {"Accept-Language: ", &request->accept_language},
        {"User-Agent: ", &request->user_agent},
        {"Cache-Control: ", &request->cache_control},
        {"Connection: ", &request->connection},
    };
    // sizeof counts the closing NUL, hence the - 1 wherever it is used.
    const char soap_line[] = "SOAPAction: \"\"\r\n";

    // Request line: method, space, target, space, version, CR LF.
    int64_t size = static_cast<int64_t>(request->method.length) + 1 + request->target.length + 1 +
                   strlen(version) + 2;
    for (const fixed_line &line : fixed)
        size += line_size(strlen(line.name) - 2, line.value->length);
    if (http->option.soap)
        size += sizeof soap_line - 1;
    for (int32_t i = 0; i < request->extra.count; ++i) {
        const lum_mime *pair = reinterpret_cast<lum_mime *>(nox_arrays_get_at(&request->extra, i));
        size += line_size(static_cast<size_t>(pair->first.length), pair->second.length);
    }
    // The blank line that ends the headers, then the body.
    size += 2 + static_cast<int64_t>(body_length);

    nox_stream *buffer = &http->buffer;
    // Buffer sizes are int32, so a larger request cannot be held.
    if (size > INT32_MAX)
        return lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_SEND, LUM_RESULT_SEND);
    nox_stream_expand(buffer, static_cast<int32_t>(size));
    // Checks that the expansion really gave at least size bytes before writing without bounds.
    if (!buffer->data || buffer->capacity < size)
        return lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_SEND, LUM_RESULT_SEND);

    writer out = {buffer->data};
    out.put(&request->method);
    out.put(" ", 1);
    out.put(&request->target);
    out.put(" ", 1);
    out.put(version);
    out.put("\r\n", 2);
    for (const fixed_line &line : fixed)
        out.line(line.name, line.value);
    if (http->option.soap)
        out.put(soap_line, sizeof soap_line - 1);
    for (int32_t i = 0; i < request->extra.count; ++i) {
        const lum_mime *pair = reinterpret_cast<lum_mime *>(nox_arrays_get_at(&request->extra, i));
        out.put(&pair->first);
        out.put(": ", 2);
        out.put(&pair->second);
        out.put("\r\n", 2);
    }
    out.put("\r\n", 2);
    out.put(body, body_length);
    // Sets the stream to exactly size bytes, the count written above.
    nox_stream_shrink(buffer, static_cast<int32_t>(size));
    return LUM_RESULT_OK;
}

} // extern "C"
