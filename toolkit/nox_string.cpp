// nox_string: owned, zero-terminated heap texts with length and capacity.
#include "nox_string.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "nox_char.h"
#include "nox_heap_internal.h"
#include "nox_memory.h"
#include "nox_vstring.h"

namespace {

// Bytes of the record that hold text: 0 without a buffer, and a length field
// set out of range by a caller is clamped to the buffer.
int32_t held_length(const nox_string *s)
{
    // A record with no buffer, or with a negative length field, holds no text.
    if (!s->text || s->length < 0)
        return 0;
    // Clamping to the capacity keeps every reader inside the allocated bytes even when a caller
    // stored a length past it; for example, a length of 50 with a capacity of 11 reads as 11.
    return s->length < s->capacity ? s->length : s->capacity;
}

// Sets the length, clipped to the capacity, and writes the terminator.
void set_length(nox_string *s, int32_t n)
{
    // With no buffer there is no terminator slot to write, so the call does nothing and the length
    // field is left as it was.
    if (!s->text || s->capacity < 0)
        return;
    if (n < 0)
        n = 0;
    if (n > s->capacity)
        n = s->capacity;
    s->length = n;
    // Index capacity is writable because expand always allocates one byte beyond the capacity.
    s->text[n] = 0;
}

// Reports whether text lies inside buffer, counting the terminator slot at begin + capacity; a
// null buffer contains nothing.
bool points_into(const char *text, const char *buffer, int32_t capacity)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(text);
    uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
    return buffer && at >= begin && at <= begin + static_cast<uintptr_t>(capacity);
}

// Writes n bytes of text at offset, growing the buffer first. When growth
// fails (or offset + n passes the 32-bit range) only what fits the present
// capacity is stored. text may lie in the record's own buffer.
int32_t put_bytes(nox_string *s, int32_t offset, const char *text, int32_t n)
{
    // Summed in 64 bits so that offset + n near INT32_MAX cannot overflow before the comparisons
    // below.
    int64_t total = static_cast<int64_t>(offset) + n;
    if (s->text && n >= 0 && total <= s->capacity) { // fits: the common append
        // memmove, not memcpy, because text may overlap the destination, as when a string appends
        // part of its own text.
        if (n > 0)
            memmove(s->text + offset, text, static_cast<size_t>(n));
        s->length = static_cast<int32_t>(total);
        s->text[total] = 0;
        return s->length;
    }
    if (total <= INT32_MAX) {
        // Expanding may move the buffer, so a source inside it is kept as an offset and re-pointed
        // afterwards; otherwise the copy would read the released block.
        bool own = points_into(text, s->text, s->capacity);
        ptrdiff_t at = own ? text - s->text : 0;
        nox_string_expand(s, static_cast<int32_t>(total));
        if (own)
            text = s->text + at;
    }
    if (!s->text)
        return 0;
    // Reached after growth, or when growth failed or was skipped. Example: capacity 11, offset 8,
    // n 10 and a failed expand give room 3, so 3 bytes are copied and the length becomes 11.
    int32_t room = s->capacity - offset;
    int32_t count = n < room ? n : room;
    if (count > 0)
        memmove(s->text + offset, text, static_cast<size_t>(count));
    // A negative count, from a negative n or an offset past the capacity, stores nothing, and
    // set_length then clips the offset to the capacity.
    set_length(s, offset + (count > 0 ? count : 0));
    return s->length;
}

// Leading decimal number of a bounded text, read as strtol / strtoull do:
// white space, an optional sign, digits. The magnitude saturates on overflow.
struct decimal {
    bool negative;
    // Set once a digit would push the value past 64 bits; every digit after that leaves magnitude
    // at UINT64_MAX.
    bool overflow;
    uint64_t magnitude;
};

bool is_c_space(char c)
{
    // Matches space, tab, line feed, vertical tab, form feed and carriage return, the C-locale
    // white space, without consulting the current locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

decimal read_decimal(const char *text, int32_t length)
{
    // Example: "  -12x" skips two spaces, takes the minus, reads 1 and 2 and stops at x, giving
    // negative with magnitude 12; text with no digits gives magnitude 0.
    decimal d = {false, false, 0};
    int32_t i = 0;
    while (i < length && is_c_space(text[i]))
        ++i;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        d.negative = text[i++] == '-';
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tested before multiplying: magnitude * 10 + digit fits in 64 bits exactly when magnitude
        // is at most (UINT64_MAX - digit) / 10.
        if (d.magnitude > (UINT64_MAX - digit) / 10) {
            d.overflow = true;
            d.magnitude = UINT64_MAX;
        } else if (!d.overflow) {
            d.magnitude = d.magnitude * 10 + digit;
        }
    }
    return d;
}

// Clamps to the 32-bit range, as strtol does where long has 32 bits.
int32_t decimal_to_int32(decimal d)
{
    // The negation is done in 64 bits, so a magnitude of 2147483648 gives INT32_MIN exactly, and
    // any larger magnitude saturates to it.
    if (d.negative)
        return d.overflow || d.magnitude > 2147483648u
                   ? INT32_MIN
                   : static_cast<int32_t>(-static_cast<int64_t>(d.magnitude));
    // Example: "3000000000" has a magnitude above INT32_MAX and so yields INT32_MAX.
    return d.overflow || d.magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d.magnitude);
}

// Replaces occurrences of find in s. The replacement is fixed, or, when texts
// is given, the k-th occurrence takes the k-th text and a null text stops the
// replacing. The result is built in a new buffer that replaces the old one;
// if that buffer cannot hold the whole result the string stays as it was.
int32_t substitute(nox_string *s, const char *find, const char *replacement, va_list *texts)
{
    // An empty find text would match at the same place forever: nothing to do.
    if (!s || !find || !*find || nox_string_is_empty(s))
        return 0;
    int32_t length = held_length(s);
    int32_t find_length = static_cast<int32_t>(strlen(find));
    int32_t at = nox_mem_str(s->text, length, find, find_length);
    // A text with no match is left untouched and reports 0 replacements.
    if (at < 0)
        return 0;

    nox_string result;
    nox_string_init(&result);
    // Reserving the old length up front spares most appends a regrowth; a longer result still
    // grows through append.
    nox_string_expand(&result, length);
    // expected counts the bytes that should have been appended; append clips silently when growth
    // fails, so a mismatch at the end reveals a truncated result.
    int64_t expected = 0;
    int32_t pos = 0, count = 0;
    while (at >= 0) {
        if (texts) {
            // One argument is read per occurrence, so the caller must pass a text for each
            // occurrence or a null one to end the list. On a null, that occurrence and everything
            // after it are copied unchanged by the tail step.
            replacement = va_arg(*texts, const char *);
            if (!replacement)
                break;
        }
        nox_string_append(&result, s->text + pos, at - pos);
        expected += at - pos;
        if (replacement) {
            int32_t n = static_cast<int32_t>(strlen(replacement));
            nox_string_append(&result, replacement, n);
            expected += n;
        }
        ++count;
        pos = at + find_length;
        // A match ending at the last byte leaves nothing to search. Example: "a%b%" with find "%"
        // and replacement "xy" matches at 1 and 3, giving "axybxy", count 2 and no tail.
        if (pos >= length)
            break;
        // The search result is relative to pos, so it is rebased to an index into the whole text.
        at = nox_mem_str(s->text + pos, length - pos, find, find_length);
        if (at >= 0)
            at += pos;
    }
    if (pos < length) {
        nox_string_append(&result, s->text + pos, length - pos);
        expected += length - pos;
    }
    if (result.length != expected) {
        nox_string_term(&result);
        return 0;
    }
    // Frees the old buffer; the record then takes over result's buffer, length and capacity, so
    // result itself is not terminated.
    nox_string_term(s);
    *s = result;
    return count;
}

// Piece of a source selected by an extraction; empty when count is 0.
struct piece {
    const char *text;
    int32_t count;
};

// Reads (address, length) of a nox_string, nox_stream or nox_vstring.
piece whole_source(const void *source)
{
    piece p = {nullptr, 0};
    if (!source)
        return p;
    const char *record = static_cast<const char *>(source);
    // The fields are copied out at nox_vstring's offsets instead of through a typed pointer, so
    // any record whose text and length sit at those offsets can be passed.
    memcpy(&p.text, record + offsetof(nox_vstring, text), sizeof p.text);
    memcpy(&p.count, record + offsetof(nox_vstring, length), sizeof p.count);
    // A null text and a length below 1 both become the empty piece, so the extractors need to test
    // only text.
    if (!p.text || p.count < 1)
        p = {nullptr, 0};
    return p;
}

piece left_piece(piece all, int32_t n)
{
    if (!all.text || n < 1)
        return {nullptr, 0};
    return {all.text, n < all.count ? n : all.count};
}

piece mid_piece(piece all, int32_t pos, int32_t n)
{
    // A start at or beyond the end, a negative start, or an n below 1 selects nothing.
    if (!all.text || pos < 0 || n < 1 || pos >= all.count)
        return {nullptr, 0};
    int32_t rest = all.count - pos;
    // Example: count 10, pos 7 and n 5 give a rest of 3, so the piece covers bytes 7 to 9.
    return {all.text + pos, n < rest ? n : rest};
}

piece mids_piece(piece all, int32_t pos)
{
    if (!all.text || pos < 0 || pos >= all.count)
        return {nullptr, 0};
    return {all.text + pos, all.count - pos};
}

piece right_piece(piece all, int32_t n)
{
    if (!all.text || n < 1)
        return {nullptr, 0};
    // Example: count 10 and n 3 give a piece starting at byte 7 with count 3; an n above the count
    // gives the whole text.
    int32_t count = n < all.count ? n : all.count;
    return {all.text + all.count - count, count};
}

piece string_source(const nox_string *s)
{
    if (!s || !s->text)
        return {nullptr, 0};
    int32_t length = held_length(s);
    // A held length of 0 yields a null text, so the piece reads as empty everywhere.
    return {length ? s->text : nullptr, length};
}

char *piece_to_buffer(piece p, char **var)
{
    if (!var)
        return nullptr;
    if (p.count > 0)
        return nox_char_copy(var, p.text, p.count);
    // An empty piece leaves an existing buffer holding an empty text and returns it; with no
    // buffer the result is null.
    if (*var)
        **var = 0;
    return *var;
}

int32_t piece_to_string(piece p, nox_string *destination)
{
    if (!destination)
        return 0;
    // Writing at offset 0 replaces the whole content and grows the destination as needed; the
    // return is the new length, clipped if growth failed.
    if (p.count > 0)
        return put_bytes(destination, 0, p.text, p.count);
    set_length(destination, 0);
    return destination->length;
}

// Moves count bytes from pos to the front and sets the length.
void keep_range(nox_string *s, int32_t pos, int32_t count)
{
    // memmove because the kept range and the front overlap whenever count exceeds pos.
    if (pos > 0 && count > 0)
        memmove(s->text, s->text + pos, static_cast<size_t>(count));
    set_length(s, count);
}

} // namespace

extern "C" {

nox_string *NOX_API nox_string_init(nox_string *string)
{
    // Overwrites the fields without freeing anything, so it is meant for fresh records; a buffer
    // the record already owns would be lost.
    if (string) {
        string->text = nullptr;
        string->length = 0;
        string->capacity = 0;
    }
    return string;
}

void NOX_API nox_string_term(nox_string *string)
{
    if (!string || !string->text)
        return;
    nox_free(string->text);
    // The fields are reset after freeing, so the record can be reused, or terminated again, with
    // no effect.
    nox_string_init(string);
}

void NOX_API nox_string_zero(nox_string *string, int32_t offset, int32_t count)
{
    // The range may reach up to the capacity, not just the length, but never the spare terminator
    // byte; the sum is taken in 64 bits so it cannot overflow.
    if (!string || !string->text || offset < 0 || count < 0 ||
        static_cast<int64_t>(offset) + count > string->capacity)
        return;
    memset(string->text + offset, 0, static_cast<size_t>(count));
}

int32_t NOX_API nox_string_is_empty(const nox_string *string)
{
    return !string || !string->text || string->length == 0;
}

void NOX_API nox_string_expand(nox_string *string, int32_t n)
{
    if (!string)
        return;
    int32_t capacity = string->text && string->capacity > 0 ? string->capacity : 0;
    if (capacity >= n)
        return;
    // Each growth step is an eighth of the length, held between 4 and 1024 bytes, so a run of
    // small appends does not reallocate every time.
    int32_t step = string->length / 8;
    step = step < 4 ? 4 : (step > 1024 ? 1024 : step);
    int64_t target = static_cast<int64_t>(capacity) + step;
    if (n > target)
        target = n;
    // Rounds to the 4k + 3 form, so the block with its terminator byte is a multiple of 4.
    // Example: an empty record asked for 10 gets step 4, target 10, capacity 11 and 12 bytes;
    // capacity 100 and length 100 asked for 101 give step 12, target 112 and capacity 115.
    int64_t grown = (target / 4) * 4 + 3;
    if (grown > INT32_MAX)
        grown = INT32_MAX; // 2^31 - 1 still has the 4k + 3 form
    // realloc may extend the block in place, sparing the copy of long texts;
    // callers that read from the old buffer re-point into the new one.
    char *buffer =
        static_cast<char *>(nox_heap_resize(string->text, static_cast<size_t>(grown) + 1));
    if (!buffer)
        return; // the old buffer stays; writers clip to its capacity
    // Zeroes the new bytes and the terminator slot, so bytes past the old capacity read as 0 and
    // the text stays terminated.
    memset(buffer + capacity, 0, static_cast<size_t>(grown - capacity + 1));
    string->text = buffer;
    string->capacity = static_cast<int32_t>(grown);
}

void NOX_API nox_string_shrink(nox_string *string, int32_t n)
{
    // An n above the length is not refused; set_length only clips it to the capacity.
    if (string && n >= 0)
        set_length(string, n);
}

nox_string *NOX_API nox_string_trim(nox_string *string)
{
    if (!string || !string->text)
        return string;
    // The view covers just the held text; after trimming, the bytes that remain are moved to the
    // front of the buffer.
    nox_vstring view = {string->text, held_length(string)};
    nox_vstring_trim(&view);
    if (view.length > 0 && view.text != string->text)
        memmove(string->text, view.text, static_cast<size_t>(view.length));
    set_length(string, view.length);
    return string;
}

static nox_string *fold_case(nox_string *string, bool upper)
{
    if (!string || !string->text)
        return string;
    int32_t length = held_length(string);
    // Stops at an embedded zero byte. The cast to unsigned char keeps bytes above 127 from
    // reaching toupper or tolower as negative values, which those functions do not accept.
    for (int32_t i = 0; i < length && string->text[i]; ++i) {
        int c = static_cast<unsigned char>(string->text[i]);
        string->text[i] = static_cast<char>(upper ? toupper(c) : tolower(c));
    }
    return string;
}

nox_string *NOX_API nox_string_make_lower(nox_string *string)
{
    return fold_case(string, false);
}

nox_string *NOX_API nox_string_make_upper(nox_string *string)
{
    return fold_case(string, true);
}

int32_t NOX_API nox_string_copy(nox_string *string, const char *text, int32_t length)
{
    if (!string)
        return 0;
    if (!text) {
        // A null text empties the record but keeps its buffer.
        set_length(string, 0);
        return string->text ? string->length : 0;
    }
    // A negative length means text is zero-terminated and is measured with strlen.
    if (length < 0)
        length = static_cast<int32_t>(strlen(text));
    return put_bytes(string, 0, text, length);
}

int32_t NOX_API nox_string_copy_char(nox_string *string, char character)
{
    return nox_string_copy(string, &character, 1);
}

int32_t NOX_API nox_string_copy_number(nox_string *string, int32_t number)
{
    // 16 bytes hold "-2147483648", the longest int32_t text, with its terminator.
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%" PRId32, number);
    return nox_string_copy(string, digits, n);
}

int32_t NOX_API nox_string_append(nox_string *string, const char *text, int32_t length)
{
    if (!string)
        return 0;
    // Appending starts at the held length, so a length field set past the capacity appends at the
    // capacity.
    int32_t offset = held_length(string);
    if (!text)
        return offset;
    if (length < 0)
        length = static_cast<int32_t>(strlen(text));
    return put_bytes(string, offset, text, length);
}

int32_t NOX_API nox_string_append_char(nox_string *string, char character)
{
    return nox_string_append(string, &character, 1);
}

int32_t NOX_API nox_string_append_number(nox_string *string, int32_t number)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%" PRId32, number);
    return nox_string_append(string, digits, n);
}

int32_t NOX_API nox_string_append_lword(nox_string *string, uint64_t number)
{
    // 24 bytes hold the 20 digits of UINT64_MAX plus the terminator.
    char digits[24];
    int n = snprintf(digits, sizeof digits, "%" PRIu64, number);
    return nox_string_append(string, digits, n);
}

int32_t NOX_API nox_string_get_number(const nox_string *string, int32_t default_value)
{
    // The default applies only to an empty string; text with no leading digits, such as "abc",
    // gives 0.
    if (nox_string_is_empty(string))
        return default_value;
    return decimal_to_int32(read_decimal(string->text, held_length(string)));
}

uint64_t NOX_API nox_string_get_lword(const nox_string *string, uint64_t default_value)
{
    if (nox_string_is_empty(string))
        return default_value;
    decimal d = read_decimal(string->text, held_length(string));
    // A minus sign gives 0 rather than the wrapped-around huge value.
    return d.negative ? 0 : d.magnitude;
}

char NOX_API nox_string_get_at(const nox_string *string, int32_t index)
{
    // The bound is the capacity, so bytes past the length can be read; an index out of range
    // yields the char with value -1.
    if (!string || !string->text || index < 0 || index >= string->capacity)
        return static_cast<char>(-1);
    return string->text[index];
}

void NOX_API nox_string_set_at(nox_string *string, int32_t index, char character)
{
    if (string && string->text && index >= 0 && index < string->capacity)
        string->text[index] = character;
}

// Result of comparing an empty string with text, or 2 when the string is
// not empty and the byte comparison decides. A length of 0 or more is
// honoured by all four comparisons, so text is never read beyond it.
static int32_t compare_empty(const nox_string *string, const char *text, int32_t length)
{
    // Example: an empty string against "x" with length -1 gives -1, and against null or "" gives
    // 0; a non-empty string against null gives 1.
    if (nox_string_is_empty(string)) {
        if (!text)
            return 0;
        if (length >= 0)
            return length > 0 ? -1 : 0;
        return *text ? -1 : 0;
    }
    return text ? 2 : 1;
}

int32_t NOX_API nox_string_compare(const nox_string *string, const char *text, int32_t length)
{
    int32_t r = compare_empty(string, text, length);
    // 2 marks the case where both sides have text, so only then are the bytes compared.
    return r != 2 ? r : nox_mem_cmp(string->text, held_length(string), text, length);
}

int32_t NOX_API nox_string_ncompare(const nox_string *string, const char *text, int32_t length)
{
    int32_t r = compare_empty(string, text, length);
    return r != 2 ? r : nox_mem_ncmp(string->text, held_length(string), text, length);
}

int32_t NOX_API nox_string_icompare(const nox_string *string, const char *text, int32_t length)
{
    int32_t r = compare_empty(string, text, length);
    return r != 2 ? r : nox_mem_icmp(string->text, held_length(string), text, length);
}

int32_t NOX_API nox_string_nicompare(const nox_string *string, const char *text, int32_t length)
{
    int32_t r = compare_empty(string, text, length);
    return r != 2 ? r : nox_mem_nicmp(string->text, held_length(string), text, length);
}

int32_t NOX_API nox_string_find_char(const nox_string *string, char character)
{
    if (nox_string_is_empty(string) || character == 0)
        return -1;
    return nox_mem_chr(string->text, held_length(string), static_cast<unsigned char>(character));
}

int32_t NOX_API nox_string_find_char_pos(const nox_string *string, char character, int32_t start)
{
    if (nox_string_is_empty(string) || character == 0)
        return -1;
    int32_t length = held_length(string);
    if (start < 0 || start >= length)
        return -1;
    int32_t at =
        nox_mem_chr(string->text + start, length - start, static_cast<unsigned char>(character));
    // The offset found in the tail is rebased to an index into the whole text.
    return at < 0 ? -1 : at + start;
}

int32_t NOX_API nox_string_reverse_find(const nox_string *string, char character)
{
    if (nox_string_is_empty(string) || character == 0)
        return -1;
    return nox_mem_rchr(string->text, held_length(string), static_cast<unsigned char>(character));
}

int32_t NOX_API nox_string_find(const nox_string *string, const char *text, int32_t length)
{
    if (nox_string_is_empty(string) || !text)
        return -1;
    return nox_mem_str(string->text, held_length(string), text, length);
}

int32_t NOX_API nox_string_find_pos(const nox_string *string, const char *text, int32_t length,
                                    int32_t start)
{
    if (nox_string_is_empty(string) || !text)
        return -1;
    int32_t held = held_length(string);
    if (start < 0 || start >= held)
        return -1;
    int32_t at = nox_mem_str(string->text + start, held - start, text, length);
    return at < 0 ? -1 : at + start;
}

int32_t NOX_API nox_string_replace_char(nox_string *string, char old_character, char new_character)
{
    if (nox_string_is_empty(string))
        return 0;
    int32_t length = held_length(string), count = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (string->text[i] == old_character) {
            string->text[i] = new_character;
            ++count;
        }
    }
    return count;
}

int32_t NOX_API nox_string_replace(nox_string *string, const char *find, const char *replacement)
{
    return substitute(string, find, replacement, nullptr);
}

int32_t NOX_CDECL nox_string_format(nox_string *string, const char *placeholder, ...)
{
    va_list texts;
    va_start(texts, placeholder);
    // The placeholder serves as the find text, and each occurrence takes the next text from the
    // variadic list.
    int32_t count = substitute(string, placeholder, nullptr, &texts);
    va_end(texts);
    return count;
}

int32_t NOX_API nox_string_delete(nox_string *string, int32_t pos, int32_t count)
{
    if (nox_string_is_empty(string) || pos < 0 || count < 1)
        return 0;
    int32_t length = held_length(string);
    if (pos >= length)
        return 0;
    int32_t tail = length - pos;
    // Example: length 10, pos 3 and count 4 give a tail of 7; three bytes move from 7 to 3, the
    // length becomes 6 and 4 is returned.
    if (count < tail) {
        memmove(string->text + pos, string->text + pos + count, static_cast<size_t>(tail - count));
        set_length(string, length - count);
        return count;
    }
    // When the range runs past the end, the string is cut at pos and the tail, the number of bytes
    // removed, is returned.
    set_length(string, pos);
    return tail;
}

nox_string *NOX_API nox_string_left(nox_string *string, int32_t n)
{
    if (!nox_string_is_empty(string) && n < held_length(string))
        set_length(string, n < 0 ? 0 : n);
    return string;
}

nox_string *NOX_API nox_string_mid(nox_string *string, int32_t pos, int32_t n)
{
    if (nox_string_is_empty(string) || pos < 0)
        return string;
    piece p = mid_piece(string_source(string), pos, n);
    // An empty piece, such as a start past the end, empties the string.
    keep_range(string, p.count ? pos : 0, p.count);
    return string;
}

nox_string *NOX_API nox_string_mids(nox_string *string, int32_t pos)
{
    if (nox_string_is_empty(string) || pos < 0)
        return string;
    piece p = mids_piece(string_source(string), pos);
    keep_range(string, p.count ? pos : 0, p.count);
    return string;
}

nox_string *NOX_API nox_string_right(nox_string *string, int32_t n)
{
    if (nox_string_is_empty(string) || n >= held_length(string))
        return string;
    // An n below 1 empties the string. Example: length 10 and n 3 keep bytes 7 to 9.
    int32_t count = n < 1 ? 0 : n;
    keep_range(string, held_length(string) - count, count);
    return string;
}

char *NOX_API nox_string_left_buffer(const nox_string *string, int32_t n, char **var)
{
    return piece_to_buffer(left_piece(string_source(string), n), var);
}

char *NOX_API nox_string_mid_buffer(const nox_string *string, int32_t pos, int32_t n, char **var)
{
    return piece_to_buffer(mid_piece(string_source(string), pos, n), var);
}

char *NOX_API nox_string_mids_buffer(const nox_string *string, int32_t pos, char **var)
{
    return piece_to_buffer(mids_piece(string_source(string), pos), var);
}

char *NOX_API nox_string_right_buffer(const nox_string *string, int32_t n, char **var)
{
    return piece_to_buffer(right_piece(string_source(string), n), var);
}

int32_t NOX_API nox_string_left_string(const void *source, int32_t n, nox_string *destination)
{
    return piece_to_string(left_piece(whole_source(source), n), destination);
}

int32_t NOX_API nox_string_mid_string(const void *source, int32_t pos, int32_t n,
                                      nox_string *destination)
{
    return piece_to_string(mid_piece(whole_source(source), pos, n), destination);
}

int32_t NOX_API nox_string_mids_string(const void *source, int32_t pos, nox_string *destination)
{
    return piece_to_string(mids_piece(whole_source(source), pos), destination);
}

int32_t NOX_API nox_string_right_string(const void *source, int32_t n, nox_string *destination)
{
    return piece_to_string(right_piece(whole_source(source), n), destination);
}

nox_string *NOX_API nox_string_swap(nox_string *a, nox_string *b)
{
    // Byte-wise, so that a nox_stream passed in either place swaps as well.
    if (a && b && a != b) {
        // Exchanges sizeof(nox_string) bytes each way, so the buffers change owner with no copy of
        // their text.
        unsigned char held[sizeof(nox_string)];
        memcpy(held, a, sizeof held);
        memcpy(a, b, sizeof held);
        memcpy(b, held, sizeof held);
    }
    return a;
}

} // extern "C"
