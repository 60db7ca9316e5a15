// Char buffers: zero-terminated heap texts held by the caller as one address.
#include "nox_char.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nox_memory.h"
#include "nox_string.h"

namespace {

int32_t text_length(const char *text)
{
    // A null buffer counts as length 0, so a variable that was only initialised behaves as an
    // empty text everywhere in this file.
    return text ? static_cast<int32_t>(strlen(text)) : 0;
}

// Writes n bytes of text at offset of the buffer (offset is at most its
// length) and ends the text after them. The buffer's length is all we know
// of its size, so when growth fails (or offset + n passes the 32-bit range)
// only the bytes that fit within that length are stored. text may lie in
// the buffer itself.
char *put_bytes(char **var, int32_t offset, const char *text, int32_t n)
{
    char *old = *var;
    // The current length is the only measure of the buffer's size, because strlen stops at the
    // first zero; a text holding an embedded zero therefore reports less room.
    int32_t room = text_length(old);
    int64_t total = static_cast<int64_t>(offset) + n;
    // Example: room 5, offset 3, n 4 gives total 7, so the buffer grows to 7; with total 5 or less
    // the existing bytes are overwritten in place.
    if (total > room && total <= INT32_MAX) {
        uintptr_t at = reinterpret_cast<uintptr_t>(text), begin = reinterpret_cast<uintptr_t>(old);
        // The terminator's address counts as inside the buffer. This check must run before the
        // expand, since the expand frees the old buffer.
        bool own = old && at >= begin && at <= begin + static_cast<uintptr_t>(room);
        nox_char_expand(var, static_cast<int32_t>(total));
        // An unchanged address means the growth failed, so room keeps the old length and the write
        // is clipped.
        if (*var != old) {
            room = static_cast<int32_t>(total);
            // The source lay in the freed buffer, so it is moved to the same offset in the new
            // copy.
            if (own)
                text = *var + (at - begin);
        }
    }
    char *buffer = *var;
    if (!buffer)
        return nullptr;
    // Example of a failed growth: room 5, offset 3, n 4 stores only 2 bytes. When the growth
    // succeeded, room equals offset + n and all n bytes are stored.
    int32_t count = n < room - offset ? n : room - offset;
    if (count > 0)
        memmove(buffer + offset, text, static_cast<size_t>(count));
    // The terminator at offset + count is within the room + 1 bytes the buffer holds. When count
    // is 0 or less it goes at offset.
    buffer[offset + (count > 0 ? count : 0)] = 0;
    return buffer;
}

char *put_number(char **var, int32_t offset, int32_t number)
{
    // Sixteen bytes hold the longest value, "-2147483648" (11 characters), plus its terminator.
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%" PRId32, number);
    return put_bytes(var, offset, digits, n);
}

int32_t find_from(const char *text, char character, int32_t start)
{
    // A zero character is refused because it would match the terminator.
    if (!text || character == 0)
        return -1;
    int32_t length = text_length(text);
    // A start equal to the length is refused, so nothing is found past the last character.
    if (start < 0 || start >= length)
        return -1;
    // The result counts from text + start, so start is added back to make it an index into the
    // whole text.
    int32_t at = nox_mem_chr(text + start, length - start, static_cast<unsigned char>(character));
    return at < 0 ? -1 : at + start;
}

// Null texts first: a null a is below any b and equal to a null b.
int32_t compare_nulls(const char *a, const char *b)
{
    // The result 2 means neither text is null; the public compares then compare by content.
    if (!a)
        return b ? -1 : 0;
    return b ? 2 : 1;
}

} // namespace

extern "C" {

char **NOX_API nox_char_init(char **var)
{
    // Null is the empty state that copy, append and expand all accept.
    if (var)
        *var = nullptr;
    return var;
}

void NOX_API nox_char_term(char **var)
{
    if (!var)
        return;
    nox_free(*var);
    *var = nullptr;
}

char *NOX_API nox_char_expand(char **var, int32_t n)
{
    if (!var)
        return nullptr;
    int32_t length = text_length(*var);
    // Never shrinks: an n at or below the length, negative n included, returns the buffer
    // unchanged.
    if (length >= n)
        return *var;
    char *buffer = static_cast<char *>(nox_malloc(static_cast<size_t>(n) + 1));
    // Callers detect the failure by seeing *var unchanged; put_bytes relies on this.
    if (!buffer)
        return *var; // the old buffer stays
    if (length)
        memcpy(buffer, *var, static_cast<size_t>(length));
    // Zero fill keeps the old length as what strlen reports. The new room only counts once bytes
    // are written over it.
    memset(buffer + length, 0, static_cast<size_t>(n - length) + 1);
    nox_free(*var);
    *var = buffer;
    return buffer;
}

char *NOX_API nox_char_trim(char *text)
{
    if (!text)
        return text;
    int32_t length = text_length(text);
    // The string trim writes its terminator at the new length, which is
    // exactly what a char buffer needs.
    nox_string view = {text, length, length};
    nox_string_trim(&view);
    return text;
}

char *NOX_API nox_char_shrink(char *text, int32_t n)
{
    // Only shortens; an n past the current length leaves the text as it was.
    if (text && n >= 0 && n <= text_length(text))
        text[n] = 0;
    return text;
}

int32_t NOX_API nox_char_is_empty(const char *text)
{
    return !text || !*text;
}

int32_t NOX_API nox_char_length(const char *text)
{
    return text_length(text);
}

char *NOX_API nox_char_make_lower(char *text)
{
    for (char *c = text; c && *c; ++c)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    return text;
}

char *NOX_API nox_char_make_upper(char *text)
{
    for (char *c = text; c && *c; ++c)
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    return text;
}

char *NOX_API nox_char_copy(char **var, const char *text, int32_t length)
{
    if (!var)
        return nullptr;
    if (!text) {
        nox_char_term(var);
        return nullptr;
    }
    // A negative length means the whole zero-terminated text.
    if (length < 0)
        length = text_length(text);
    return put_bytes(var, 0, text, length);
}

char *NOX_API nox_char_copy_char(char **var, char character)
{
    // A zero character stores an empty text, because strlen stops at the written zero.
    return nox_char_copy(var, &character, 1);
}

char *NOX_API nox_char_copy_number(char **var, int32_t number)
{
    // The null check is here because put_number dereferences var without one.
    return var ? put_number(var, 0, number) : nullptr;
}

char *NOX_API nox_char_append(char **var, const char *text, int32_t length)
{
    if (!var)
        return nullptr;
    // Unlike copy, a null text leaves the buffer untouched.
    if (!text)
        return *var;
    if (length < 0)
        length = text_length(text);
    return put_bytes(var, text_length(*var), text, length);
}

char *NOX_API nox_char_append_char(char **var, char character)
{
    return nox_char_append(var, &character, 1);
}

char *NOX_API nox_char_append_number(char **var, int32_t number)
{
    return var ? put_number(var, text_length(*var), number) : nullptr;
}

int32_t NOX_API nox_char_get_number(const char *text, int32_t default_value)
{
    if (!text)
        return default_value;
    // Read as wide as the platform allows, then clamp to 32 bits as strtol
    // does where long has 32 bits.
    long long value = strtoll(text, nullptr, 10);
    // Example: "5000000000" clamps to INT32_MAX, 2147483647.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t NOX_API nox_char_compare(const char *a, const char *b, int32_t length_b)
{
    int32_t r = compare_nulls(a, b);
    // Only two non-null texts reach the memory comparison.
    return r != 2 ? r : nox_mem_cmp(a, -1, b, length_b);
}

int32_t NOX_API nox_char_ncompare(const char *a, const char *b, int32_t length_b)
{
    int32_t r = compare_nulls(a, b);
    return r != 2 ? r : nox_mem_ncmp(a, -1, b, length_b);
}

int32_t NOX_API nox_char_icompare(const char *a, const char *b, int32_t length_b)
{
    int32_t r = compare_nulls(a, b);
    return r != 2 ? r : nox_mem_icmp(a, -1, b, length_b);
}

int32_t NOX_API nox_char_nicompare(const char *a, const char *b, int32_t length_b)
{
    int32_t r = compare_nulls(a, b);
    return r != 2 ? r : nox_mem_nicmp(a, -1, b, length_b);
}

int32_t NOX_API nox_char_find_char(const char *text, char character)
{
    return find_from(text, character, 0);
}

int32_t NOX_API nox_char_find_char_pos(const char *text, char character, int32_t start)
{
    return find_from(text, character, start);
}

int32_t NOX_API nox_char_reverse_find(const char *text, char character)
{
    if (!text || character == 0)
        return -1;
    // Searches the whole text from its end; there is no start position.
    return nox_mem_rchr(text, -1, static_cast<unsigned char>(character));
}

int32_t NOX_API nox_char_find(const char *text, const char *sub, int32_t length_sub)
{
    if (!text || !sub)
        return -1;
    return nox_mem_str(text, -1, sub, length_sub);
}

int32_t NOX_API nox_char_find_pos(const char *text, const char *sub, int32_t length_sub,
                                  int32_t start)
{
    if (!text || !sub)
        return -1;
    int32_t length = text_length(text);
    // A start at or past the end gives -1, even for an empty sub.
    if (start < 0 || start >= length)
        return -1;
    int32_t at = nox_mem_str(text + start, length - start, sub, length_sub);
    return at < 0 ? -1 : at + start;
}

int32_t NOX_API nox_char_replace(char *text, char old_character, char new_character)
{
    int32_t count = 0;
    // A null text gives 0. An old_character of 0 never matches, since the loop stops at the
    // terminator.
    for (char *c = text; c && *c; ++c) {
        if (*c == old_character) {
            *c = new_character;
            ++count;
        }
    }
    return count;
}

} // extern "C"
