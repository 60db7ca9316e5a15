// The response header block: status line, the end of the block, header
// lines (with folding) into the response fields, and header parameters.
#include <cstring>

#include "lum_cookie_jar.h"
#include "lum_date.h"
#include "lum_http_internal.h"
#include "lum_text.h"

namespace {

// Added to parsed modification times.
constexpr int64_t modification_offset = 28800;

// Only ASCII digits count, so bytes from other scripts never enter the status or length
// arithmetic.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Only space and tab count as blanks: they mark a continuation line and separate the version from
// the status code.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Items in a parameter list are split by whitespace, as lum_text_is_space judges it, or by ';'.
bool is_parameter_separator(char c)
{
    return lum_text_is_space(c) || c == ';';
}

// A header value as a view into the header text, or (for folded lines) into
// a joined copy.
struct view {
    // Not ended by a NUL: only length bytes from text belong to the value.
    const char *text;
    int32_t length;
};

void copy_view(nox_string *field, view value)
{
    nox_string_copy(field, value.text, value.length);
}

// Index of the first byte c in text[from, length), or length.
int32_t find_byte(const char *text, int32_t from, int32_t length, char c)
{
    // When from is at or past length, memchr is not called and length comes back, so callers may
    // pass an index one past the last byte.
    const void *at =
        from < length ? memchr(text + from, c, static_cast<size_t>(length - from)) : nullptr;
    return at ? static_cast<int32_t>(static_cast<const char *>(at) - text) : length;
}

// End of one parameter item: blanks and ";" separate items outside quotes;
// a backslash escapes the next byte.
int32_t item_end(const char *text, int32_t i, int32_t length)
{
    // quote holds the opening quote byte while inside a quoted run, and 0 outside one.
    char quote = 0;
    while (i < length) {
        char c = text[i];
        // A backslash skips itself and the byte after it, even a quote or separator, so "a\;b" is
        // one item.
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (is_parameter_separator(c)) {
            break;
        }
        ++i;
    }
    // After a trailing backslash i can land one past length; clamping keeps callers inside the
    // text, e.g. "a\" with length 2 steps i to 3 and returns 2.
    return i < length ? i : length;
}

// A quoted value is cut at its closing quote (or runs to the end).
view unquote(view value)
{
    // Trimming first lets a value such as ' "x"' still be seen as quoted.
    lum_text_trim(&value.text, &value.length);
    if (value.length == 0 || (value.text[0] != '"' && value.text[0] != '\''))
        return value;
    char quote = value.text[0];
    int32_t i = 1;
    // Escaped bytes are stepped over in pairs so \" does not close the value; the backslash itself
    // stays in the result.
    while (i < value.length && value.text[i] != quote)
        i += value.text[i] == '\\' ? 2 : 1;
    // The length drops the opening quote; "\"a b\"" (5 bytes) stops i at 4 and gives "a b" of
    // length 3, while a missing closing quote runs to the end.
    view inner = {value.text + 1, (i < value.length ? i : value.length) - 1};
    lum_text_trim(&inner.text, &inner.length);
    return inner;
}

// Content-Length: a decimal number; larger than INT32_MAX becomes INT32_MAX
// (which the body phase refuses, as such a body cannot be held). A value
// that does not begin with a digit is malformed and ignored.
void set_content_length(lum_http_response *response, view value)
{
    if (value.length == 0 || !is_digit(value.text[0]))
        return;
    int64_t number = 0;
    // Reading stops at the first non-digit, so "12abc" gives 12.
    for (int32_t i = 0; i < value.length && is_digit(value.text[i]); ++i) {
        number = number * 10 + (value.text[i] - '0');
        // Capping inside the loop keeps the int64 from overflowing on a long run of digits:
        // "99999999999" gives 2147483647.
        if (number > INT32_MAX) {
            number = INT32_MAX;
            break;
        }
    }
    // The filters compare content_length against the size limit and the previous length.
    response->content_length = static_cast<int32_t>(number);
    response->declared_length = static_cast<int32_t>(number);
}

void set_content_type(lum_http_response *response, view value)
{
    if (response->content_type.length > 0)
        return; // the first Content-Type wins
    // The media type ends at the first ';' or the end: "Text/HTML; charset=UTF-8" stores
    // "text/html".
    int32_t semicolon = find_byte(value.text, 0, value.length, ';');
    view media = {value.text, semicolon};
    lum_text_trim(&media.text, &media.length);
    copy_view(&response->content_type, media);
    nox_string_make_lower(&response->content_type);
    // With no parameters there is nothing more to read, and a charset already set is kept.
    if (semicolon >= value.length || response->charset.length > 0)
        return;
    // Only the text after the first ';' is searched, and the last charset item there wins.
    lum_http_parameter(value.text + semicolon + 1, value.length - semicolon - 1, "charset",
                       &response->charset);
    // A charset of "none", in any case, counts as no charset.
    if (nox_string_icompare(&response->charset, "none", 4) == 0)
        nox_string_shrink(&response->charset, 0);
}

void set_coding(lum_http_response *response, view value)
{
    struct coding_name {
        const char *prefix;
        int32_t coding;
    };
    static const coding_name names[] = {
        {"identity", LUM_CODING_IDENTITY}, {"deflate", LUM_CODING_DEFLATE},
        {"gzip", LUM_CODING_GZIP},         {"x-gzip", LUM_CODING_GZIP},
        {"compress", LUM_CODING_COMPRESS}, {"x-compress", LUM_CODING_COMPRESS},
    };
    // Case-insensitive prefix match in table order; a value matching no prefix leaves the coding
    // unchanged.
    for (const coding_name &name : names) {
        if (lum_text_istarts(value.text, value.length, name.prefix)) {
            response->coding = name.coding;
            return;
        }
    }
}

void set_file_name(lum_http_response *response, view value)
{
    // The disposition type before the first ';' is skipped; with no ';' the whole value is
    // searched, so a bare "filename=a.txt" is found too.
    int32_t semicolon = find_byte(value.text, 0, value.length, ';');
    int32_t from = semicolon < value.length ? semicolon + 1 : 0;
    // file_name keeps its old value when no filename item exists.
    lum_http_parameter(value.text + from, value.length - from, "filename", &response->file_name);
}

void store_cookie(lum_http *http, view value)
{
    // Without a session, cookies are dropped.
    if (!http->session || value.length == 0)
        return;
    // The view is not ended at the value's end, so the value is copied into its own string before
    // being handed on as a plain char pointer.
    nox_string text;
    nox_string_init(&text);
    nox_string_copy(&text, value.text, value.length);
    const lum_url *url = &http->url;
    // A missing host or path falls back to "" and "/".
    lum_cookie_store(http->session, url->host.text ? url->host.text : "", url->port,
                     url->path.text ? url->path.text : "/", text.text);
    nox_string_term(&text);
}

void set_challenge(lum_http_response *response, view value)
{
    // Only Basic, Digest and NTLM challenges are kept; each one overwrites the last, so the last
    // such header wins.
    if (lum_text_istarts(value.text, value.length, "Basic") ||
        lum_text_istarts(value.text, value.length, "Digest") ||
        lum_text_istarts(value.text, value.length, "NTLM"))
        copy_view(&response->challenge, value);
}

void apply_header(lum_http *http, view name, view value)
{
    lum_http_response *response = &http->response;
    // Whole header names are matched without regard to case; names not listed below are ignored.
    auto is = [&name](const char *word) {
        return lum_text_iequal(name.text, name.length, word) != 0;
    };
    // For the copied fields a later header overwrites an earlier one, unlike Content-Type, where
    // the first wins.
    if (is("Connection"))
        copy_view(&response->connection, value);
    else if (is("Content-Length"))
        set_content_length(response, value);
    else if (is("Content-Type"))
        set_content_type(response, value);
    else if (is("Content-Encoding"))
        set_coding(response, value);
    else if (is("Content-Disposition"))
        set_file_name(response, value);
    else if (is("Date"))
        copy_view(&response->date, value);
    else if (is("Etag"))
        copy_view(&response->etag, value);
    else if (is("Last-Modified"))
        copy_view(&response->last_modified_text, value);
    else if (is("Location"))
        copy_view(&response->location, value);
    else if (is("Set-Cookie"))
        store_cookie(http, value);
    else if (is("Transfer-Encoding"))
        response->chunked = lum_text_iequal(value.text, value.length, "chunked") ? 1 : 0;
    else if (is("WWW-Authenticate"))
        set_challenge(response, value);
}

// One logical header line [begin, end) (continuation lines included, each
// still ended by its LF but the last).
void parse_line(lum_http *http, const char *text, int32_t begin, int32_t end, nox_string *joined)
{
    // A line with no colon is skipped.
    int32_t colon = find_byte(text, begin, end, ':');
    if (colon >= end)
        return;
    view name = {text + begin, colon - begin};
    // end excludes the final LF, so without continuation lines first_end equals end.
    int32_t first_end = find_byte(text, colon, end, '\n');
    view value = {text + colon + 1, first_end - colon - 1};
    lum_text_trim(&value.text, &value.length);
    if (first_end < end) {
        // Folded value: the pieces are joined by one blank each.
        nox_string_copy(joined, value.text, value.length);
        // Each continuation piece is trimmed and empty pieces are skipped: "X: a\n  b" gives "a
        // b".
        for (int32_t at = first_end + 1; at < end;) {
            int32_t piece_end = find_byte(text, at, end, '\n');
            view piece = {text + at, piece_end - at};
            lum_text_trim(&piece.text, &piece.length);
            if (piece.length > 0) {
                if (joined->length > 0)
                    nox_string_append_char(joined, ' ');
                nox_string_append(joined, piece.text, piece.length);
            }
            at = piece_end + 1;
        }
        // value now points into joined, which is reused for the next folded line; apply_header
        // copies what it keeps.
        value = {joined->text ? joined->text : "", joined->length};
    }
    apply_header(http, name, value);
}

void parse_times(lum_http_response *response)
{
    // Last-Modified is preferred over Date.
    const nox_string *source = nullptr;
    if (response->last_modified_text.length > 0)
        source = &response->last_modified_text;
    else if (response->date.length > 0)
        source = &response->date;
    if (!source)
        return;
    int64_t parsed = lum_http_atotm(source->text);
    // last_modified is set only from Last-Modified; a time taken from Date reaches modified alone.
    if (source == &response->last_modified_text)
        response->last_modified = parsed;
    // A failed parse (-1) stays -1; otherwise the offset is added: 1000 becomes 29800, which the
    // filters compare with the previous time.
    response->modified = parsed == -1 ? -1 : parsed + modification_offset;
}

} // namespace

extern "C" {

int32_t lum_http_status_code(const char *text, int32_t length)
{
    // A null or non-"HTTP" line gives -1, which lum_http_check_status turns into a bad-status-line
    // failure.
    if (!text || !lum_text_istarts(text, length, "HTTP"))
        return -1;
    int32_t i = 4;
    // The version is optional: "HTTP/1.1 200", "HTTP 404" and "HTTP/ 500" all give a code.
    if (i < length && text[i] == '/') {
        ++i;
        while (i < length && is_digit(text[i]))
            ++i;
        if (i < length && text[i] == '.')
            ++i;
        while (i < length && is_digit(text[i]))
            ++i;
    }
    while (i < length && is_blank(text[i]))
        ++i;
    // length - i < 3 guards the three reads below.
    if (length - i < 3 || !is_digit(text[i]) || !is_digit(text[i + 1]) || !is_digit(text[i + 2]))
        return -1;
    return (text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
}

int32_t lum_http_header_end(const char *text, int32_t length, int32_t from)
{
    if (!text)
        return -1;
    // Each LF is tested for a following LF or CR LF; from lets a caller resume after new bytes
    // arrive without rescanning. "A\r\n\r\n": the LF at 2 sees CR LF at 3 and 4 and gives 5.
    for (int32_t i = find_byte(text, from > 0 ? from : 0, length, '\n'); i < length;
         i = find_byte(text, i + 1, length, '\n')) {
        if (i + 1 < length && text[i + 1] == '\n')
            return i + 2;
        if (i + 2 < length && text[i + 1] == '\r' && text[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

void lum_http_parse_headers(lum_http *http)
{
    lum_http_response *response = &http->response;
    const char *text = response->header.text;
    // A null header text counts as empty, so status becomes -1 and no lines are parsed.
    int32_t length = text ? response->header.length : 0;
    response->status = lum_http_status_code(text, length);
    // One scratch string serves every folded line and is freed once at the end.
    nox_string joined;
    nox_string_init(&joined);
    // Logical lines: a line that starts with a blank or tab continues the
    // one before. The first logical line is the status line.
    int32_t begin = 0;
    bool status_line = true;
    while (begin < length) {
        int32_t end = find_byte(text, begin, length, '\n');
        // Extends the logical line while the next physical line starts with a blank or tab; with
        // no further LF, find_byte returns length and the loop stops.
        while (end + 1 < length && is_blank(text[end + 1]))
            end = find_byte(text, end + 1, length, '\n');
        if (!status_line)
            parse_line(http, text, begin, end, &joined);
        status_line = false;
        // With end at length this leaves begin past length and ends the loop.
        begin = end + 1;
    }
    nox_string_term(&joined);
    // Times are parsed after all lines so both Last-Modified and Date are seen whatever their
    // order.
    parse_times(response);
}

int32_t lum_http_parameter(const char *text, int32_t length, const char *name, nox_string *value)
{
    if (!text || length <= 0)
        return 0;
    // Every item is scanned and a later match replaces wanted, so the last item named name wins.
    bool found = false;
    view wanted = {nullptr, 0};
    int32_t i = 0;
    while (i < length) {
        while (i < length && is_parameter_separator(text[i]))
            ++i;
        int32_t end = item_end(text, i, length);
        // Items without '=' are skipped.
        int32_t equals = find_byte(text, i, end, '=');
        if (equals < end) {
            view item_name = {text + i, equals - i};
            lum_text_trim(&item_name.text, &item_name.length);
            if (lum_text_iequal(item_name.text, item_name.length, name)) {
                wanted = {text + equals + 1, end - equals - 1};
                found = true;
            }
        }
        i = end;
    }
    if (!found)
        return 0;
    // Only the winning value is unquoted and copied, so value stays untouched when nothing
    // matched.
    copy_view(value, unquote(wanted));
    return 1;
}

} // extern "C"
