// Integer arrays with four values inside the record and the rest in one
// heap overflow block.
#include "nox_arrayd.h"

#include "nox_memory.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Shared with the other array families (defined in nox_array.cpp).
int32_t nox_array_grown_capacity(int32_t count, int32_t capacity, int32_t needed);
void *nox_array_regrow(void *table, size_t old_bytes, size_t new_bytes);
int32_t nox_array_halving_search(int32_t n, int32_t (*compare_at)(const void *, int32_t),
                                 const void *context, int32_t *index, int32_t *after);
void nox_array_split(const char *separator, const void *record,
                     void (*keep)(void *context, const nox_string *piece), void *context);

namespace {

// Values 0 to 3 live in inline_values and value i from 4 on lives in overflow[i - 4]. The capacity
// counts both parts, so the overflow block holds capacity - 4 ints.
const int32_t kInline = 4;

// Slot of value i; the caller has checked 0 <= i < capacity.
int32_t *slot(nox_arrayd *arrayd, int32_t index)
{
    return index < kInline ? &arrayd->inline_values[index] : &arrayd->overflow[index - kInline];
}

int32_t value_at(const nox_arrayd *arrayd, int32_t index)
{
    return index < kInline ? arrayd->inline_values[index] : arrayd->overflow[index - kInline];
}

// Zeroing from `from` up to the capacity keeps the slots beyond count at 0, which get_at may read.
void clear_from(nox_arrayd *arrayd, int32_t from)
{
    for (int32_t i = from; i < arrayd->capacity; ++i)
        *slot(arrayd, i) = 0;
}

// Moves the values from index `from` to count - 1 up by one slot (value 3
// crosses into overflow slot 0); the caller has made room for one more. The
// overflow part moves as one block: shifting value by value made sorted
// insertion into long arrays many times slower than a vector's.
void shift_up(nox_arrayd *arrayd, int32_t from)
{
    // Example: count 6 and from 2 give first 4. overflow[0..1] move to overflow[1..2], then the
    // loop sets slot 4 to inline[3] and slot 3 to inline[2]. The overflow block must move first,
    // or inline[3] written into overflow[0] would be pushed along and the old overflow[0] lost.
    int32_t count = arrayd->count;
    int32_t first = from > kInline ? from : kInline; // first overflow value to move
    if (count > first)
        memmove(arrayd->overflow + (first - kInline) + 1, arrayd->overflow + (first - kInline),
                sizeof(int32_t) * static_cast<size_t>(count - first));
    for (int32_t i = count < kInline ? count : kInline; i > from; --i)
        *slot(arrayd, i) = arrayd->inline_values[i - 1];
}

// Moves the values from index + 1 to count - 1 down by one slot (overflow
// slot 0 crosses into value 3).
void shift_down(nox_arrayd *arrayd, int32_t index)
{
    // Example: count 6 and index 2. inline[2] takes value 3 and inline[3] takes overflow[0]; the
    // loop stops at i = 4, then one value moves from overflow[1] to overflow[0].
    int32_t count = arrayd->count;
    int32_t i = index;
    for (; i < kInline && i < count - 1; ++i)
        arrayd->inline_values[i] = value_at(arrayd, i + 1);
    if (i < count - 1)
        memmove(arrayd->overflow + (i - kInline), arrayd->overflow + (i - kInline) + 1,
                sizeof(int32_t) * static_cast<size_t>(count - 1 - i));
}

// A record cleared by remove_all has capacity 0, below the four inline slots, so it always goes
// through expand, which raises the capacity back to 4 first.
bool has_room_for(nox_arrayd *arrayd, int32_t needed)
{
    // Most calls find room; expand would change nothing for them.
    if (arrayd->capacity >= kInline && arrayd->capacity >= needed)
        return true;
    nox_arrayd_expand(arrayd, needed);
    return arrayd->capacity >= needed;
}

// Order by the sign of the wrapped 32-bit difference item - key.
int32_t difference_sign(int32_t item, int32_t key)
{
    // Example: item 3 and key 5 give -2, so the halving search moves lo up past that item.
    return static_cast<int32_t>(static_cast<uint32_t>(item) - static_cast<uint32_t>(key));
}

struct ValueKey {
    const nox_arrayd *arrayd;
    int32_t value;
};

int32_t compare_value(const void *context, int32_t index)
{
    const auto *key = static_cast<const ValueKey *>(context);
    return difference_sign(value_at(key->arrayd, index), key->value);
}

int32_t search(const nox_arrayd *arrayd, int32_t value, int32_t *index)
{
    ValueKey key = {arrayd, value};
    int32_t after = 0;
    return nox_array_halving_search(arrayd->count, compare_value, &key, index, &after);
}

// strtol with base 10 on the piece; values beyond 32 bits saturate as a
// 32-bit strtol would.
int32_t read_decimal(const nox_string *piece)
{
    // The copy bounds strtoll to the piece's length. Parsing stops at the first character that is
    // not part of a number: "12ab" gives 12, "ab" gives 0, and "99999999999" saturates to
    // INT32_MAX.
    std::string text(piece->text, static_cast<size_t>(piece->length));
    long long value = strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

void append_piece(void *arrayd, const nox_string *piece)
{
    nox_arrayd_append(static_cast<nox_arrayd *>(arrayd), read_decimal(piece));
}

} // namespace

extern "C" {

// The four inline slots always exist, so an empty record starts with capacity 4 and no overflow
// block.
void NOX_API nox_arrayd_init(nox_arrayd *arrayd)
{
    if (!arrayd)
        return;
    memset(arrayd, 0, sizeof(*arrayd));
    arrayd->capacity = kInline;
}

// Leaves the record as init does, so a second term or a reuse is safe.
void NOX_API nox_arrayd_term(nox_arrayd *arrayd)
{
    if (!arrayd)
        return;
    nox_free(arrayd->overflow);
    nox_arrayd_init(arrayd);
}

// Only the overflow part is reallocated. Example: count 4, capacity 4, needed 5 give a step of 4
// and a capacity of 8, so the overflow grows from 0 to 16 bytes.
void NOX_API nox_arrayd_expand(nox_arrayd *arrayd, int32_t needed)
{
    if (!arrayd)
        return;
    if (arrayd->capacity < kInline)
        arrayd->capacity = kInline;
    if (arrayd->capacity >= needed)
        return;
    int32_t capacity = nox_array_grown_capacity(arrayd->count, arrayd->capacity, needed);
    if (!capacity)
        return;
    // This is the size of the overflow part alone; the inline slots are not in the heap block.
    size_t old_bytes = sizeof(int32_t) * (arrayd->capacity - kInline);
    void *overflow =
        nox_array_regrow(arrayd->overflow, old_bytes, sizeof(int32_t) * (capacity - kInline));
    if (!overflow)
        return;
    arrayd->overflow = static_cast<int32_t *>(overflow);
    arrayd->capacity = capacity;
}

// has_room_for also restores capacity 4 after remove_all. Otherwise a zeroed record would have no
// slot for value 0.
void NOX_API nox_arrayd_copy(nox_arrayd *arrayd, int32_t value)
{
    if (!arrayd || !has_room_for(arrayd, 1))
        return;
    arrayd->inline_values[0] = value;
    clear_from(arrayd, 1);
    arrayd->count = 1;
}

// When source is arrayd itself, only the zeroing of slots beyond count runs. If expand failed, the
// count is cut to the capacity that exists.
void NOX_API nox_arrayd_copy_array(nox_arrayd *arrayd, const nox_arrayd *source)
{
    if (!arrayd || !source)
        return;
    if (source != arrayd) {
        nox_arrayd_expand(arrayd, source->count);
        int32_t count = source->count < arrayd->capacity ? source->count : arrayd->capacity;
        for (int32_t i = 0; i < count; ++i)
            *slot(arrayd, i) = value_at(source, i);
        arrayd->count = count;
    }
    clear_from(arrayd, arrayd->count);
}

void NOX_API nox_arrayd_append(nox_arrayd *arrayd, int32_t value)
{
    if (!arrayd || !has_room_for(arrayd, arrayd->count + 1))
        return;
    *slot(arrayd, arrayd->count) = value;
    arrayd->count++;
}

void NOX_API nox_arrayd_append_array(nox_arrayd *arrayd, const nox_arrayd *source)
{
    if (!arrayd || !source)
        return;
    // Growing once for the whole batch means the appends below find room without repeated
    // reallocation.
    int32_t count = source->count; // fixed first: source may be arrayd itself
    nox_arrayd_expand(arrayd, arrayd->count + count);
    for (int32_t i = 0; i < count; ++i)
        nox_arrayd_append(arrayd, value_at(source, i));
}

void NOX_API nox_arrayd_insert_at(nox_arrayd *arrayd, int32_t index, int32_t value)
{
    if (!arrayd || index < 0)
        return;
    // Appending covers every index at or past count, so shift_up only runs with from < count.
    if (index >= arrayd->count) {
        nox_arrayd_append(arrayd, value);
        return;
    }
    if (!has_room_for(arrayd, arrayd->count + 1))
        return;
    shift_up(arrayd, index);
    *slot(arrayd, index) = value;
    arrayd->count++;
}

// search returns 0 with index where the value belongs. The result is 1 only when the count really
// grew, so both a duplicate and a failed growth give 0.
int32_t NOX_API nox_arrayd_insert(nox_arrayd *arrayd, int32_t value)
{
    if (!arrayd)
        return 0;
    int32_t before = arrayd->count;
    if (before == 0) {
        nox_arrayd_append(arrayd, value);
    } else {
        int32_t index = 0;
        if (search(arrayd, value, &index))
            return 0;
        nox_arrayd_insert_at(arrayd, index, value);
    }
    return arrayd->count > before ? 1 : 0;
}

// The count check comes first because the halving search needs at least one item.
int32_t NOX_API nox_arrayd_find(const nox_arrayd *arrayd, int32_t value)
{
    int32_t index = 0;
    return arrayd && arrayd->count > 0 && search(arrayd, value, &index) ? 1 : 0;
}

// Any slot below the capacity is readable, including slots beyond count. A returned 0 cannot tell
// a stored 0 from an out-of-range index.
int32_t NOX_API nox_arrayd_get_at(const nox_arrayd *arrayd, int32_t index)
{
    if (!arrayd || index < 0 || index >= arrayd->capacity)
        return 0;
    return value_at(arrayd, index);
}

void NOX_API nox_arrayd_set_at(nox_arrayd *arrayd, int32_t index, int32_t value)
{
    if (arrayd && index >= 0 && index < arrayd->capacity)
        *slot(arrayd, index) = value;
}

int32_t NOX_API nox_arrayd_get_first(const nox_arrayd *arrayd)
{
    return arrayd && arrayd->count > 0 && arrayd->capacity > 0 ? arrayd->inline_values[0] : 0;
}

int32_t NOX_API nox_arrayd_get_last(const nox_arrayd *arrayd)
{
    return arrayd && arrayd->count > 0 ? value_at(arrayd, arrayd->count - 1) : 0;
}

void NOX_API nox_arrayd_remove_at(nox_arrayd *arrayd, int32_t index)
{
    if (!arrayd || index < 0 || index >= arrayd->count)
        return;
    // Clearing the vacated last slot keeps the slots beyond count at 0.
    shift_down(arrayd, index);
    arrayd->count--;
    *slot(arrayd, arrayd->count) = 0;
}

// Unlike init, memset leaves the capacity at 0. expand lifts it back to 4 on the next growth.
void NOX_API nox_arrayd_remove_all(nox_arrayd *arrayd)
{
    if (!arrayd)
        return;
    nox_free(arrayd->overflow);
    memset(arrayd, 0, sizeof(*arrayd));
}

// Each trimmed piece is parsed by read_decimal and appended, so pieces that are not numbers become
// 0.
void NOX_API nox_arrayd_from_string(nox_arrayd *arrayd, const char *separator, const void *record)
{
    if (!arrayd)
        return;
    nox_arrayd_remove_all(arrayd);
    nox_array_split(separator, record, append_piece, arrayd);
}

void NOX_API nox_arrayd_to_string(const nox_arrayd *arrayd, const char *separator,
                                  nox_string *string)
{
    if (!string)
        return;
    if (string->text) {
        string->length = 0;
        string->text[0] = 0;
    }
    if (!arrayd || arrayd->count <= 0)
        return;
    int64_t separator_length = separator ? static_cast<int64_t>(strlen(separator)) : 0;
    // This reserves an estimate of four characters per value; longer numbers make the string grow
    // while appending. The reserve is skipped if it exceeds a 32-bit length.
    int64_t reserve = int64_t{arrayd->count} * 4 + (arrayd->count - 1) * separator_length;
    if (reserve <= INT32_MAX)
        nox_string_expand(string, static_cast<int32_t>(reserve));
    // "%d" of a 32-bit value needs at most 11 characters, as in -2147483648, plus the terminator.
    char number[16];
    for (int32_t i = 0; i < arrayd->count; ++i) {
        // Every value writes at least one digit, so the separator goes before each value except
        // the first.
        if (separator && string->length > 0)
            nox_string_append(string, separator, -1);
        int length = snprintf(number, sizeof(number), "%d", value_at(arrayd, i));
        nox_string_append(string, number, length);
    }
}

// Exchanging whole records moves the inline values by copy and hands the overflow pointer over
// with them.
void NOX_API nox_arrayd_swap(nox_arrayd *arrayd, nox_arrayd *other)
{
    if (!arrayd || !other)
        return;
    nox_arrayd kept = *arrayd;
    *arrayd = *other;
    *other = kept;
}

} // extern "C"
