// Form-value encoding and character-set conversion of toolkit strings.
#include "text_encoding.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <strings.h>

namespace {

// Bytes the string holds: 0 without a buffer, never past the capacity.
int32_t held_length(const nox_string *s)
{
    if (!s || !s->text || s->length < 0)
        return 0;
    return s->length < s->capacity ? s->length : s->capacity;
}

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// A character set the conversions know: its iconv name, U+FFFD in it, and
// the unit a bad sequence is skipped by.
struct Charset {
    const char *name;
    const char *iconv_name;
    const char *replacement;
    size_t replacement_length;
    size_t unit;
};

// UTF-16 is skipped by whole code units so that the text after a bad unit
// stays aligned; the byte-oriented sets skip one byte.
const Charset kCharsets[] = {
    {"UTF-8", "UTF-8", "\xEF\xBF\xBD", 3, 1},
    {"GB18030", "GB18030", "\x84\x31\xA4\x37", 4, 1},
    {"UNICODE", "UTF-16LE", "\xFD\xFF", 2, 2},
};

const Charset *find_charset(const char *name)
{
    if (!name)
        return nullptr;
    for (const Charset &set : kCharsets)
        if (strcasecmp(set.name, name) == 0)
            return &set;
    return nullptr;
}

// Longest result the string record can hold (capacity stays below INT32_MAX).
constexpr int64_t kMaxLength = INT32_MAX - 1;

// Grows out towards `wanted` bytes of capacity. False when it cannot grow
// past its present capacity: memory is exhausted or the 32-bit range is full.
bool grow(nox_string *out, int64_t wanted)
{
    int64_t capacity = out->text && out->capacity > 0 ? out->capacity : 0;
    if (wanted < capacity * 2)
        wanted = capacity * 2;
    if (wanted > kMaxLength)
        wanted = kMaxLength;
    if (wanted <= capacity)
        return false;
    nox_string_expand(out, static_cast<int32_t>(wanted));
    return out->text && out->capacity > capacity;
}

// Converts length bytes of input from one set to the other into out. Bad
// and truncated sequences become the target's U+FFFD and the walk skips one
// unit of the source, so it always moves forward. False on exhausted memory
// or a result past the 32-bit range.
bool convert(iconv_t cd, const Charset &from, const Charset &to, const char *input, int32_t length,
             nox_string *out)
{
    char *in = const_cast<char *>(input);
    size_t in_left = static_cast<size_t>(length);
    int64_t used = 0;
    if (!grow(out, static_cast<int64_t>(length) + length / 2 + 16))
        return false;
    for (;;) {
        char *out_at = out->text + used;
        size_t out_left = static_cast<size_t>(out->capacity - used);
        // With the input used up, one more call writes any closing sequence.
        bool flushing = in_left == 0;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &out_at, &out_left)
                            : iconv(cd, &in, &in_left, &out_at, &out_left);
        int error = r == static_cast<size_t>(-1) ? errno : 0;
        used = out_at - out->text;
        if (!error) {
            if (flushing)
                break;
        } else if (error == E2BIG) {
            if (!grow(out, used + static_cast<int64_t>(in_left) * 2 + 16))
                return false;
        } else if (!flushing && (error == EILSEQ || error == EINVAL)) {
            int64_t n = static_cast<int64_t>(to.replacement_length);
            if (out->capacity - used < n)
                grow(out, used + n + static_cast<int64_t>(in_left));
            if (out->capacity - used < n)
                return false;
            memcpy(out->text + used, to.replacement, to.replacement_length);
            used += n;
            size_t skip = from.unit < in_left ? from.unit : in_left;
            in += skip;
            in_left -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        } else {
            return false;
        }
    }
    out->length = static_cast<int32_t>(used);
    out->text[used] = 0;
    return true;
}

int32_t convert_in_place(const char *source_set, const char *target_set, nox_string *text)
{
    const Charset *from = find_charset(source_set);
    const Charset *to = find_charset(target_set);
    if (!text || !from || !to)
        return 0;
    iconv_t cd = iconv_open(to->iconv_name, from->iconv_name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    nox_string out;
    nox_string_init(&out);
    bool done = convert(cd, *from, *to, text->text ? text->text : "", held_length(text), &out);
    iconv_close(cd);
    if (!done) {
        nox_string_term(&out);
        return 0;
    }
    nox_string_swap(text, &out);
    nox_string_term(&out);
    return 1;
}

} // namespace

int32_t encode_form_value(nox_string *text)
{
    if (!text)
        return 0;
    int32_t length = held_length(text);
    int64_t encoded = length;
    for (int32_t i = 0; i < length; i++)
        if (!is_unreserved(static_cast<unsigned char>(text->text[i])))
            encoded += 2;
    if (encoded == length)
        return 1;
    if (encoded > INT32_MAX - 1)
        return 0;
    nox_string out;
    nox_string_init(&out);
    nox_string_expand(&out, static_cast<int32_t>(encoded));
    if (!out.text || out.capacity < encoded) {
        nox_string_term(&out);
        return 0; // the old text stays
    }
    static const char kHex[] = "0123456789ABCDEF";
    char *at = out.text;
    for (int32_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text->text[i]);
        if (is_unreserved(c)) {
            *at++ = static_cast<char>(c);
        } else {
            *at++ = '%';
            *at++ = kHex[c >> 4];
            *at++ = kHex[c & 15];
        }
    }
    out.length = static_cast<int32_t>(encoded);
    out.text[encoded] = 0;
    nox_string_swap(text, &out);
    nox_string_term(&out);
    return 1;
}

int32_t to_utf8(const char *source_set, nox_string *text)
{
    return convert_in_place(source_set, "UTF-8", text);
}

int32_t to_gb18030(const char *source_set, nox_string *text)
{
    return convert_in_place(source_set, "GB18030", text);
}

int32_t to_utf16(const char *source_set, nox_string *text)
{
    return convert_in_place(source_set, "UNICODE", text);
}
