// Byte-text helpers of the HTTP client and amortised growth of body strings.
#include "lum_text.h"

#include <cstring>

namespace {

// Folds only ASCII A to Z; every other byte, high bytes included, comes back unchanged.
char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

extern "C" {

int32_t lum_text_is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int32_t lum_text_has_control(const char *text, int32_t length)
{
    if (!text)
        return 0;
    // A negative length scans up to the terminating zero, so for "ab\t" with length -1 the tab at
    // index 2 is found.
    for (int32_t i = 0; length < 0 ? text[i] != 0 : i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return 1;
    }
    return 0;
}

int32_t lum_text_iequal(const char *text, int32_t length, const char *word)
{
    // Comparing lengths first means istarts only has to confirm a prefix as long as the whole
    // text.
    int32_t n = static_cast<int32_t>(strlen(word));
    return length == n && lum_text_istarts(text, length, word);
}

int32_t lum_text_istarts(const char *text, int32_t length, const char *word)
{
    int32_t i = 0;
    // The word's terminator ends the loop, and the length check keeps text from being read past
    // its end; an empty word matches any text.
    for (; word[i]; ++i)
        if (i >= length || fold(text[i]) != fold(word[i]))
            return 0;
    return 1;
}

void lum_text_trim(const char **text, int32_t *length)
{
    const char *begin = *text;
    int32_t n = *length;
    // Text made only of blanks ends with length 0 and the pointer past them.
    while (n > 0 && lum_text_is_space(*begin)) {
        ++begin;
        --n;
    }
    while (n > 0 && lum_text_is_space(begin[n - 1]))
        --n;
    *text = begin;
    *length = n;
}

int32_t lum_string_reserve(nox_string *string, int64_t needed)
{
    if (!string || needed > INT32_MAX)
        return 0;
    int32_t capacity = string->text ? string->capacity : 0;
    if (capacity >= needed)
        return 1;
    // Grows by half the current capacity, or to exactly what is needed when that is more: capacity
    // 100 and needed 101 give 150; needed 400 gives 400.
    int64_t target = static_cast<int64_t>(capacity) + capacity / 2;
    if (target < needed)
        target = needed;
    if (target > INT32_MAX)
        target = INT32_MAX;
    nox_string_expand(string, static_cast<int32_t>(target));
    if (string->text && string->capacity >= needed)
        return 1;
    // The generous step may be what failed: try for just what is needed.
    nox_string_expand(string, static_cast<int32_t>(needed));
    return string->text && string->capacity >= needed ? 1 : 0;
}

int32_t lum_string_add(nox_string *string, const void *data, int32_t count)
{
    if (!string || count < 0)
        return 0;
    // Nothing to copy, so data is never read and may be null.
    if (count == 0)
        return 1;
    int32_t length = string->text ? string->length : 0;
    if (!lum_string_reserve(string, static_cast<int64_t>(length) + count))
        return 0;
    memcpy(string->text + length, data, static_cast<size_t>(count));
    string->length = length + count;
    string->text[string->length] = 0;
    return 1;
}

int32_t lum_string_add_piece(nox_string *string, const nox_stream *piece)
{
    // A null piece counts as a failed append.
    return piece ? lum_string_add(string, piece->data, piece->length) : 0;
}

} // extern "C"
