// Arrays of owned texts, plus the growth rule and the halving search that
// every array family of the toolkit shares.
#include "nox_array.h"

#include "nox_char.h"
#include "nox_heap_internal.h"
#include "nox_memory.h"
#include "nox_stream.h"

#include <cstring>

// Shared with nox_arrayd, nox_arrays and nox_arrayx (not exported).
int32_t nox_array_grown_capacity(int32_t count, int32_t capacity, int32_t needed);
void *nox_array_regrow(void *table, size_t old_bytes, size_t new_bytes);
int32_t nox_array_halving_search(int32_t n, int32_t (*compare_at)(const void *, int32_t),
                                 const void *context, int32_t *index, int32_t *after);
void nox_array_split(const char *separator, const void *record,
                     void (*keep)(void *context, const nox_string *piece), void *context);

// The next capacity: a step of count / 8 held between 4 and 1024 slots (the
// used count, not the capacity, sets the pace), at least `needed`, rounded
// up to a multiple of 4. 0 when that would not fit a 32-bit count.
int32_t nox_array_grown_capacity(int32_t count, int32_t capacity, int32_t needed)
{
    int64_t step = count / 8;
    if (step <= 4)
        step = 4;
    if (step >= 1024)
        step = 1024;
    int64_t wanted = static_cast<int64_t>(capacity) + step;
    if (needed > wanted)
        wanted = needed;
    wanted = ((wanted - 1) / 4) * 4 + 4;
    return wanted > INT32_MAX ? 0 : static_cast<int32_t>(wanted);
}

// A block of new_bytes starting with the old_bytes of table, zero-filled
// beyond; the old block is no longer valid. 0 (and the old block kept) on
// exhaustion. The heap may extend the block in place: growth steps stop at
// 1024 slots, so copying the whole table each time made long arrays slow.
void *nox_array_regrow(void *table, size_t old_bytes, size_t new_bytes)
{
    auto *block = static_cast<uint8_t *>(nox_heap_resize(table, new_bytes));
    if (!block)
        return nullptr;
    memset(block + old_bytes, 0, new_bytes - old_bytes);
    return block;
}

// Search by halving over n >= 1 ordered items. compare_at(context, i) gives
// the sign of item i against the key. Returns 1 with *index naming an equal
// item, or 0 with *index where the key belongs; *after tells that the key
// goes after the last item examined (the nearest-search needs to know).
int32_t nox_array_halving_search(int32_t n, int32_t (*compare_at)(const void *, int32_t),
                                 const void *context, int32_t *index, int32_t *after)
{
    int32_t hi = n - 1;
    int32_t lo = 0;
    int32_t mid = hi / 2;
    *after = 0;
    while (mid != lo && mid != hi) {
        int32_t sign = compare_at(context, mid);
        if (sign == 0) {
            *index = mid;
            return 1;
        }
        if (sign < 0)
            lo = mid;
        else
            hi = mid;
        mid = lo + (hi - lo) / 2;
    }
    int32_t sign = compare_at(context, lo);
    *index = lo;
    if (sign > 0)
        return 0;
    if (sign == 0)
        return 1;
    if (lo != hi) {
        sign = compare_at(context, hi);
        *index = hi;
        if (sign == 0)
            return 1;
        if (sign > 0)
            return 0;
    }
    *index += 1;
    *after = 1;
    return 0;
}

// Splits record (a nox_string or nox_stream: only address and length are
// read) at each occurrence of separator and hands every trimmed, non-empty
// piece to keep. An empty separator is taken as none: searching for it
// would find it at every position without ever moving on.
void nox_array_split(const char *separator, const void *record,
                     void (*keep)(void *context, const nox_string *piece), void *context)
{
    const auto *source = static_cast<const nox_string *>(record);
    if (!source || !source->text || source->length <= 0)
        return;
    nox_string piece;
    nox_string_init(&piece);
    int32_t start = 0;
    if (separator && separator[0]) {
        int32_t separator_length = static_cast<int32_t>(strlen(separator));
        while (start < source->length) {
            int32_t found = nox_mem_str(source->text + start, source->length - start, separator,
                                        separator_length);
            if (found < 0)
                break;
            nox_stream_mid_string(source, start, found, &piece);
            nox_string_trim(&piece);
            if (piece.length > 0)
                keep(context, &piece);
            start += found + separator_length;
        }
    }
    nox_stream_mids_string(source, start, &piece);
    nox_string_trim(&piece);
    if (piece.length > 0)
        keep(context, &piece);
    nox_string_term(&piece);
}

namespace {

bool is_empty_text(const char *text, int32_t length)
{
    return !text || length == 0 || (length < 0 && text[0] == 0);
}

// Stores a private copy of the text in a slot; a null or empty text leaves
// the slot without text. A buffer already in the slot is reused.
void store_text(char **slot, const char *text, int32_t length)
{
    if (is_empty_text(text, length)) {
        nox_char_term(slot);
        return;
    }
    nox_char_copy(slot, text, length);
}

void free_texts(nox_array *array, int32_t from, int32_t to)
{
    for (int32_t i = from; i < to; ++i)
        nox_char_term(&array->table[i]);
}

bool has_room_for(nox_array *array, int32_t needed)
{
    nox_array_expand(array, needed);
    return array->capacity >= needed;
}

struct TextKey {
    const nox_array *array;
    const char *text; // 0 for an empty key: that is how such an item is stored
    int32_t length;
};

// A missing text sorts before any text; otherwise unsigned bytes over the
// shorter length, the shorter text first.
int32_t compare_item(const void *context, int32_t index)
{
    const auto *key = static_cast<const TextKey *>(context);
    const char *item = key->array->table[index];
    if (!item)
        return key->text ? -1 : 0;
    if (!key->text)
        return 1;
    return nox_mem_cmp(item, -1, key->text, key->length);
}

int32_t search(const nox_array *array, const char *text, int32_t length, int32_t *index)
{
    TextKey key = {array, is_empty_text(text, length) ? nullptr : text, length};
    int32_t after = 0;
    return nox_array_halving_search(array->count, compare_item, &key, index, &after);
}

void append_piece(void *array, const nox_string *piece)
{
    nox_array_append(static_cast<nox_array *>(array), piece->text, piece->length);
}

void empty_string(nox_string *string)
{
    if (string->text) {
        string->length = 0;
        string->text[0] = 0;
    }
}

} // namespace

extern "C" {

void NOX_API nox_array_init(nox_array *array)
{
    if (array)
        memset(array, 0, sizeof(*array));
}

// Clears the record too, so a second term or a reuse after init is safe.
void NOX_API nox_array_term(nox_array *array)
{
    if (!array)
        return;
    if (array->table)
        free_texts(array, 0, array->capacity);
    nox_free(array->table);
    memset(array, 0, sizeof(*array));
}

void NOX_API nox_array_expand(nox_array *array, int32_t needed)
{
    if (!array || array->capacity >= needed)
        return;
    int32_t capacity = nox_array_grown_capacity(array->count, array->capacity, needed);
    if (!capacity)
        return;
    void *table =
        nox_array_regrow(array->table, sizeof(char *) * array->capacity, sizeof(char *) * capacity);
    if (!table)
        return;
    array->table = static_cast<char **>(table);
    array->capacity = capacity;
}

void NOX_API nox_array_copy(nox_array *array, const char *text, int32_t length)
{
    if (!array || !has_room_for(array, 1))
        return;
    store_text(&array->table[0], text, length);
    free_texts(array, 1, array->capacity);
    array->count = 1;
}

void NOX_API nox_array_copy_array(nox_array *array, const nox_array *source)
{
    if (!array || !source)
        return;
    if (source != array) {
        nox_array_expand(array, source->count);
        int32_t count = source->count < array->capacity ? source->count : array->capacity;
        for (int32_t i = 0; i < count; ++i)
            store_text(&array->table[i], source->table[i], -1);
        array->count = count;
    }
    if (array->table)
        free_texts(array, array->count, array->capacity);
}

void NOX_API nox_array_append(nox_array *array, const char *text, int32_t length)
{
    if (!array || !has_room_for(array, array->count + 1))
        return;
    store_text(&array->table[array->count], text, length);
    array->count++;
}

void NOX_API nox_array_append_array(nox_array *array, const nox_array *source)
{
    if (!array || !source)
        return;
    int32_t count = source->count; // fixed first: source may be array itself
    nox_array_expand(array, array->count + count);
    for (int32_t i = 0; i < count; ++i)
        nox_array_append(array, source->table[i], -1);
}

void NOX_API nox_array_insert_at(nox_array *array, int32_t index, const char *text, int32_t length)
{
    if (!array || index < 0)
        return;
    if (index >= array->count) {
        nox_array_append(array, text, length);
        return;
    }
    if (!has_room_for(array, array->count + 1))
        return;
    // The slot shifted over may hold a text written by set_at.
    nox_char_term(&array->table[array->count]);
    memmove(&array->table[index + 1], &array->table[index],
            sizeof(char *) * (array->count - index));
    array->table[index] = nullptr;
    store_text(&array->table[index], text, length);
    array->count++;
}

int32_t NOX_API nox_array_insert(nox_array *array, const char *text, int32_t length)
{
    if (!array)
        return 0;
    int32_t before = array->count;
    if (before == 0) {
        nox_array_append(array, text, length);
    } else {
        int32_t index = 0;
        if (search(array, text, length, &index))
            return 0;
        nox_array_insert_at(array, index, text, length);
    }
    return array->count > before ? 1 : 0;
}

int32_t NOX_API nox_array_find(const nox_array *array, const char *text, int32_t length)
{
    int32_t index = 0;
    return array && array->count > 0 && search(array, text, length, &index) ? 1 : 0;
}

void NOX_API nox_array_set_at(nox_array *array, int32_t index, const char *text, int32_t length)
{
    if (array && index >= 0 && index < array->capacity)
        store_text(&array->table[index], text, length);
}

char *NOX_API nox_array_get_at(const nox_array *array, int32_t index)
{
    if (!array || index < 0 || index >= array->capacity)
        return nullptr;
    return array->table[index];
}

char *NOX_API nox_array_get_first(const nox_array *array)
{
    return array && array->count > 0 ? array->table[0] : nullptr;
}

char *NOX_API nox_array_get_last(const nox_array *array)
{
    return array && array->count > 0 ? array->table[array->count - 1] : nullptr;
}

void NOX_API nox_array_get_at_string(const nox_array *array, int32_t index, nox_string *string)
{
    if (!string)
        return;
    empty_string(string);
    const char *text = nox_array_get_at(array, index);
    if (text)
        nox_string_copy(string, text, -1);
}

void NOX_API nox_array_get_first_string(const nox_array *array, nox_string *string)
{
    if (array && array->count > 0)
        nox_array_get_at_string(array, 0, string);
    else if (string)
        empty_string(string);
}

void NOX_API nox_array_get_last_string(const nox_array *array, nox_string *string)
{
    if (array && array->count > 0)
        nox_array_get_at_string(array, array->count - 1, string);
    else if (string)
        empty_string(string);
}

void NOX_API nox_array_remove_at(nox_array *array, int32_t index)
{
    if (!array || index < 0 || index >= array->count)
        return;
    nox_char_term(&array->table[index]);
    memmove(&array->table[index], &array->table[index + 1],
            sizeof(char *) * (array->count - index - 1));
    array->count--;
    array->table[array->count] = nullptr;
}

// Texts that set_at left beyond the count are freed as well: the table
// goes, so nothing could reach them afterwards.
void NOX_API nox_array_remove_all(nox_array *array)
{
    if (!array)
        return;
    if (array->table)
        free_texts(array, 0, array->capacity);
    nox_free(array->table);
    array->table = nullptr;
    array->count = 0;
    array->capacity = 0;
}

void NOX_API nox_array_from_string(nox_array *array, const char *separator, const void *record)
{
    if (!array)
        return;
    nox_array_remove_all(array);
    nox_array_split(separator, record, append_piece, array);
}

void NOX_API nox_array_to_string(const nox_array *array, const char *separator, nox_string *string)
{
    if (!string)
        return;
    empty_string(string);
    if (!array || array->count <= 0)
        return;
    int64_t separator_length = separator ? static_cast<int64_t>(strlen(separator)) : 0;
    int64_t total = separator_length * (array->count - 1);
    for (int32_t i = 0; i < array->count; ++i)
        total += array->table[i] ? static_cast<int64_t>(strlen(array->table[i])) : 0;
    if (total <= INT32_MAX)
        nox_string_expand(string, static_cast<int32_t>(total));
    for (int32_t i = 0; i < array->count; ++i) {
        if (separator && string->length > 0)
            nox_string_append(string, separator, -1);
        if (array->table[i])
            nox_string_append(string, array->table[i], -1);
    }
}

void NOX_API nox_array_swap(nox_array *array, nox_array *other)
{
    if (!array || !other)
        return;
    nox_array kept = *array;
    *array = *other;
    *other = kept;
}

} // extern "C"
