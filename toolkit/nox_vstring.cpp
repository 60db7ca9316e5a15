// nox_vstring: views (address and length) of bytes owned by somebody else.
#include "nox_vstring.h"

#include <cctype>
#include <cstring>

#include "nox_memory.h"

namespace {

bool is_white(unsigned char c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

// Length of a usable view: 0 for a null record or text, or a negative length.
int32_t view_length(const nox_vstring *view)
{
    return view && view->text && view->length > 0 ? view->length : 0;
}

// A null text compares as in the string family: equal to an empty view,
// below a non-empty one. Returns 2 when the bytes must decide.
int32_t compare_null_text(const nox_vstring *view, const char *text)
{
    if (text)
        return 2;
    return view_length(view) > 0 ? 1 : 0;
}

// Prefix comparison over exactly count bytes; a negative count compares nothing.
int32_t compare_prefix(const nox_vstring *view, const char *text, int32_t count, bool fold)
{
    int32_t length = view_length(view);
    int32_t common = length < count ? length : count;
    const unsigned char *a = reinterpret_cast<const unsigned char *>(view ? view->text : nullptr);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(text);
    for (int32_t i = 0; i < common; ++i) {
        int ca = fold ? tolower(a[i]) : a[i];
        int cb = fold ? tolower(b[i]) : b[i];
        if (ca != cb)
            return ca - cb;
    }
    return length < count ? -1 : 0;
}

int32_t find_char_from(const nox_vstring *view, char character, int32_t start)
{
    int32_t length = view_length(view);
    if (length == 0 || character == 0 || start < 0 || start >= length)
        return -1;
    int32_t at =
        nox_mem_chr(view->text + start, length - start, static_cast<unsigned char>(character));
    return at < 0 ? -1 : at + start;
}

int32_t find_from(const nox_vstring *view, const char *text, int32_t length, int32_t start)
{
    int32_t held = view_length(view);
    if (held == 0 || !text || start < 0 || start >= held)
        return -1;
    int32_t at = nox_mem_str(view->text + start, held - start, text, length);
    return at < 0 ? -1 : at + start;
}

} // namespace

extern "C" {

nox_vstring *NOX_API nox_vstring_init(nox_vstring *view)
{
    if (view) {
        view->text = nullptr;
        view->length = 0;
    }
    return view;
}

nox_vstring *NOX_API nox_vstring_term(nox_vstring *view)
{
    return nox_vstring_init(view);
}

int32_t NOX_API nox_vstring_is_empty(const nox_vstring *view)
{
    return view_length(view) == 0;
}

nox_vstring *NOX_API nox_vstring_shrink(nox_vstring *view)
{
    if (view)
        view->length = 0;
    return view;
}

nox_vstring *NOX_API nox_vstring_trim(nox_vstring *view)
{
    int32_t length = view_length(view);
    if (length == 0)
        return view;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(view->text);
    int32_t first = 0;
    while (first < length && is_white(t[first]))
        ++first;
    // A zero byte right after the leading white space ends the text there.
    if (first < length && t[first] == 0) {
        view->length = 0;
        return view;
    }
    // Trailing white space and zero bytes go; index 0 is left to the leading scan.
    int32_t last = length - 1;
    while (last >= 1 && (is_white(t[last]) || t[last] == 0))
        --last;
    if (first > last) {
        view->length = 0;
        return view;
    }
    view->text += first;
    view->length = last - first + 1;
    return view;
}

int32_t NOX_API nox_vstring_copy(nox_vstring *view, const void *source)
{
    if (!view)
        return 0;
    nox_vstring_init(view);
    if (source) {
        // Only the leading (address, length) pair is read, which the three
        // text records share.
        const char *record = static_cast<const char *>(source);
        memcpy(&view->text, record + offsetof(nox_vstring, text), sizeof view->text);
        memcpy(&view->length, record + offsetof(nox_vstring, length), sizeof view->length);
    }
    return view->length;
}

int32_t NOX_API nox_vstring_append(nox_string *string, const nox_vstring *view)
{
    // An empty view appends nothing (a negative length is not "up to the zero").
    int32_t length = view_length(view);
    return nox_string_append(string, length ? view->text : nullptr, length);
}

char NOX_API nox_vstring_get_at(const nox_vstring *view, int32_t index)
{
    if (index < 0 || index >= view_length(view))
        return static_cast<char>(-1);
    return view->text[index];
}

int32_t NOX_API nox_vstring_compare(const nox_vstring *view, const char *text, int32_t length)
{
    int32_t r = compare_null_text(view, text);
    return r != 2
               ? r
               : nox_mem_cmp(view_length(view) ? view->text : "", view_length(view), text, length);
}

int32_t NOX_API nox_vstring_icompare(const nox_vstring *view, const char *text, int32_t length)
{
    int32_t r = compare_null_text(view, text);
    return r != 2
               ? r
               : nox_mem_icmp(view_length(view) ? view->text : "", view_length(view), text, length);
}

int32_t NOX_API nox_vstring_ncompare(const nox_vstring *view, const char *text, int32_t count)
{
    int32_t r = compare_null_text(view, text);
    return r != 2 ? r : compare_prefix(view, text, count, false);
}

int32_t NOX_API nox_vstring_nicompare(const nox_vstring *view, const char *text, int32_t count)
{
    int32_t r = compare_null_text(view, text);
    return r != 2 ? r : compare_prefix(view, text, count, true);
}

int32_t NOX_API nox_vstring_find(const nox_vstring *view, const char *text, int32_t length)
{
    return find_from(view, text, length, 0);
}

int32_t NOX_API nox_vstring_find_pos(const nox_vstring *view, const char *text, int32_t length,
                                     int32_t start)
{
    return find_from(view, text, length, start);
}

int32_t NOX_API nox_vstring_find_char(const nox_vstring *view, char character)
{
    return find_char_from(view, character, 0);
}

int32_t NOX_API nox_vstring_reverse_find(const nox_vstring *view, char character)
{
    int32_t length = view_length(view);
    if (length == 0 || character == 0)
        return -1;
    return nox_mem_rchr(view->text, length, static_cast<unsigned char>(character));
}

int32_t NOX_API nox_vstring_find_char_pos(const nox_vstring *view, char character, int32_t start)
{
    return find_char_from(view, character, start);
}

// The record's previous buffer is not freed: it may itself be a view set
// here earlier. Callers terminate an owning record before re-pointing it.
int32_t NOX_API nox_vstring_swap_stream(nox_stream *record, const nox_vstring *view)
{
    if (!record)
        return 0;
    int32_t length = view_length(view);
    record->data = length ? reinterpret_cast<uint8_t *>(view->text) : nullptr;
    record->length = length;
    record->capacity = length;
    return length;
}

int32_t NOX_API nox_vstring_swap_string(nox_string *record, const nox_vstring *view)
{
    if (!record)
        return 0;
    int32_t length = view_length(view);
    record->text = length ? view->text : nullptr;
    record->length = length;
    record->capacity = length;
    return length;
}

} // extern "C"
