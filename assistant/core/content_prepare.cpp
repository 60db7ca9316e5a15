// Prepares a fetched article for the CMS: keywords, publication time, page
// separators and picture proxy addresses.
#include "content_prepare.h"

#include "text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

namespace {

constexpr uint8_t kMaxKeywords = 8;
constexpr char kPictureStart[] = "<img src=\"";
constexpr char kPictureProxyPath[] = "/picShow.do?imageurl=";

// Bytes the string holds: 0 without a buffer, never past the capacity.
int32_t held_length(const nox_string *s)
{
    if (!s || !s->text || s->length < 0)
        return 0;
    return s->length < s->capacity ? s->length : s->capacity;
}

const char *text_of(const nox_string *s)
{
    return s->text ? s->text : "";
}

void make_empty(nox_string *s)
{
    nox_string_copy(s, "", 0);
}

// Keeps the first `limit` keywords of the ";"-separated list, joined by the
// splitter.
void trim_keywords(nox_string *keywords, uint8_t limit, const nox_string *splitter)
{
    if (limit == 0) {
        make_empty(keywords);
        return;
    }
    int32_t found = 0, last = -1;
    for (int32_t at = -1; found < limit; found++) {
        at = nox_string_find_char_pos(keywords, ';', at + 1);
        if (at < 0)
            break;
        last = at;
    }
    if (last < 0)
        return;
    if (found == limit)
        nox_string_left(keywords, last);
    nox_string_replace(keywords, ";", text_of(splitter));
}

// The seconds value urltime holds: its leading decimal digits. False when
// that number does not fit time_t.
bool read_seconds(const nox_string *urltime, time_t *seconds)
{
    const char *text = text_of(urltime);
    int32_t length = held_length(urltime);
    uint64_t value = 0;
    for (int32_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (value > static_cast<uint64_t>(std::numeric_limits<time_t>::max()))
        return false;
    *seconds = static_cast<time_t>(value);
    return true;
}

// Renders urltime with the format in local time. A time that localtime_r
// cannot convert, or a result strftime cannot deliver (empty or longer than
// the buffer), leaves urltime empty rather than an undefined buffer.
void format_time(nox_string *urltime, const nox_string *format)
{
    time_t seconds = 0;
    struct tm local;
    char rendered[256];
    size_t n = 0;
    if (read_seconds(urltime, &seconds) && localtime_r(&seconds, &local))
        n = strftime(rendered, sizeof rendered, text_of(format), &local);
    if (n == 0 || n >= sizeof rendered) {
        make_empty(urltime);
        return;
    }
    nox_string_copy(urltime, rendered, static_cast<int32_t>(n));
}

// "year/mm/dd" of the publication time in local time. Left empty when the
// article has no time or the time cannot be converted: a made-up date would
// point the proxy at the wrong day.
void picture_date(const nox_string *urltime, char *date, size_t size)
{
    date[0] = 0;
    time_t seconds = 0;
    struct tm local;
    if (nox_string_is_empty(urltime) || !read_seconds(urltime, &seconds) ||
        !localtime_r(&seconds, &local))
        return;
    snprintf(date, size, "%lld/%02d/%02d", static_cast<long long>(local.tm_year) + 1900,
             local.tm_mon + 1, local.tm_mday);
}

bool on_article_platform(const nox_string *urlname)
{
    int32_t at = nox_string_find(urlname, kArticlePlatformHost, -1);
    return at >= 0 && at <= 8;
}

// The content being rebuilt: every append is refused once the text would
// pass the prepared content limit, and the reason is kept.
struct ContentBuilder {
    nox_string out;
    bool too_large;

    bool fits(int64_t length)
    {
        too_large = too_large || held_length(&out) + length > kPreparedContentLimit;
        return !too_large;
    }

    // Appends and reports whether all of text was stored. The buffer grows
    // by doubling: the string's own small steps would copy a long content
    // over and over wherever realloc cannot extend in place.
    bool append(const char *text, int32_t length)
    {
        int64_t expected = static_cast<int64_t>(held_length(&out)) + length;
        if (!fits(length))
            return false;
        if (expected > out.capacity) {
            int64_t doubled =
                std::min<int64_t>(2 * static_cast<int64_t>(out.capacity), kPreparedContentLimit);
            nox_string_expand(&out, static_cast<int32_t>(std::max(expected, doubled)));
        }
        return nox_string_append(&out, text, length) == expected;
    }

    bool append(const nox_string *text) { return append(text_of(text), held_length(text)); }
};

// Appends the proxy address of one picture.
bool append_proxy(ContentBuilder *builder, const char *address, int32_t length,
                  const ServiceEndpoint *endpoint, const char *date)
{
    // The encoded address is at least as long as the address.
    if (!builder->fits(length))
        return false;
    nox_string encoded;
    nox_string_init(&encoded);
    bool ok =
        nox_string_copy(&encoded, address, length) == length && encode_form_value(&encoded) == 1;
    ok = ok && builder->append(&endpoint->home) &&
         builder->append(kPictureProxyPath, -1 + static_cast<int32_t>(sizeof kPictureProxyPath)) &&
         builder->append(&encoded) && builder->append("&tid=", 5) &&
         builder->append(&endpoint->tid) && builder->append("&qx_urltime=", 12) &&
         builder->append(date, static_cast<int32_t>(strlen(date)));
    nox_string_term(&encoded);
    return ok;
}

// Position of the next picture start from `from`, -1 when none. Searched by
// first byte so that only the bytes up to the match are read (here and for
// the page tags): a memmem over the whole rest per match is quadratic under
// AddressSanitizer, which checks the full range it is handed.
int32_t next_picture(const char *text, int32_t length, int32_t from)
{
    size_t at = std::string_view(text, static_cast<size_t>(length)).find(kPictureStart, from);
    return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

// Points every <img src="..."> of the content at the picture proxy. The
// content is rebuilt in a new string and kept as it was when memory runs out
// (true) or the result would pass the prepared content limit (false).
bool rewrite_pictures(nox_string *content, const ServiceEndpoint *endpoint, const char *date)
{
    const int32_t start_length = static_cast<int32_t>(sizeof kPictureStart) - 1;
    int32_t at = nox_string_find(content, kPictureStart, start_length);
    if (at < 0)
        return true;
    const char *text = content->text;
    int32_t length = held_length(content);
    ContentBuilder builder = {};
    nox_string_init(&builder.out);
    bool ok = true;
    int32_t pos = 0;
    while (ok && at >= 0) {
        int32_t address = at + start_length;
        ok = builder.append(text + pos, address - pos);
        pos = address;
        int32_t end = nox_string_find_char_pos(content, '"', address);
        if (end < 0)
            break; // no closing quote: the rest is copied as it stands
        ok = ok && append_proxy(&builder, text + address, end - address, endpoint, date);
        pos = end; // the closing quote goes with the next piece
        at = next_picture(text, length, end);
    }
    ok = ok && builder.append(text + pos, length - pos);
    if (ok)
        nox_string_swap(content, &builder.out);
    nox_string_term(&builder.out);
    return !builder.too_large;
}

// Replaces every page tag by the separator unless the result would pass the
// prepared content limit.
bool replace_page_tags(nox_string *content, const nox_string *separator)
{
    const int32_t tag_length = static_cast<int32_t>(sizeof kPageSeparatorTag) - 1;
    const std::string_view text(text_of(content), static_cast<size_t>(held_length(content)));
    int64_t tags = 0;
    for (size_t at = text.find(kPageSeparatorTag); at != std::string_view::npos;
         at = text.find(kPageSeparatorTag, at + tag_length))
        ++tags;
    int64_t grown = held_length(content) + tags * (held_length(separator) - tag_length);
    if (grown > kPreparedContentLimit)
        return false;
    if (tags > 0)
        nox_string_replace(content, kPageSeparatorTag, text_of(separator));
    return true;
}

} // namespace

bool prepare_content(ArticleRecord *article, ContentOptions *options,
                     const ServiceEndpoint *endpoint)
{
    if (!article || !options)
        return true;
    // The picture date comes from the seconds as delivered, before the time
    // is reformatted below.
    char date[64];
    picture_date(&article->urltime, date, sizeof date);

    if (options->keyword_limit > kMaxKeywords)
        options->keyword_limit = kMaxKeywords;
    trim_keywords(&article->keywords, options->keyword_limit, &options->keyword_splitter);

    if (nox_string_is_empty(&options->time_format))
        make_empty(&article->urltime);
    else if (nox_string_icompare(&options->time_format, "DEFAULT", -1) != 0 &&
             !nox_string_is_empty(&article->urltime))
        format_time(&article->urltime, &options->time_format);

    if (held_length(&article->content) > kPreparedContentLimit)
        return false;
    if (!nox_string_is_empty(&options->page_separator) &&
        nox_string_icompare(&options->page_separator, kKeepPageSeparator, -1) != 0 &&
        !replace_page_tags(&article->content, &options->page_separator))
        return false;

    if (endpoint && !nox_string_is_empty(&endpoint->tid) && on_article_platform(&article->urlname))
        return rewrite_pictures(&article->content, endpoint, date);
    return true;
}
