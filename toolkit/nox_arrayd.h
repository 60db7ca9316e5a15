/* nox_arrayd: a growable array of signed 32-bit integers whose first four
 * values live in the record itself; optionally kept sorted without
 * duplicates and searched by halving. */
#ifndef NOX_ARRAYD_H
#define NOX_ARRAYD_H

#include "nox_base.h"
#include "nox_string.h"

/* Value i lives in inline_values[i] when i < 4, else in overflow[i - 4]. */
typedef struct nox_arrayd {
    int32_t inline_values[4];
    int32_t *overflow; /* toolkit heap, owned; capacity - 4 values, 0 while capacity <= 4 */
    int32_t count;     /* values in use */
    int32_t capacity;  /* value slots, inline ones included; 4 after init */
} nox_arrayd;

NOX_BEGIN_DECLS

/* Inline values, overflow and count 0; capacity 4. */
NOX_EXPORT void NOX_API nox_arrayd_init(nox_arrayd *arrayd);
/* Frees the overflow block. */
NOX_EXPORT void NOX_API nox_arrayd_term(nox_arrayd *arrayd);
/* Grows so that capacity >= needed (never below 4); a failed allocation
 * keeps the old overflow block. */
NOX_EXPORT void NOX_API nox_arrayd_expand(nox_arrayd *arrayd, int32_t needed);
/* Makes the array a one-value array; all later slots become 0. */
NOX_EXPORT void NOX_API nox_arrayd_copy(nox_arrayd *arrayd, int32_t value);
/* Makes the array a copy of source; later slots become 0. */
NOX_EXPORT void NOX_API nox_arrayd_copy_array(nox_arrayd *arrayd, const nox_arrayd *source);
/* Adds the value (all the source's values) at the end. */
NOX_EXPORT void NOX_API nox_arrayd_append(nox_arrayd *arrayd, int32_t value);
NOX_EXPORT void NOX_API nox_arrayd_append_array(nox_arrayd *arrayd, const nox_arrayd *source);
/* Stores the value at index, shifting later values up; an index at or beyond
 * count appends, a negative index does nothing. */
NOX_EXPORT void NOX_API nox_arrayd_insert_at(nox_arrayd *arrayd, int32_t index, int32_t value);
/* Sorted insertion: 1 when inserted, 0 when the value is already there. */
NOX_EXPORT int32_t NOX_API nox_arrayd_insert(nox_arrayd *arrayd, int32_t value);
/* 1 when the sorted array holds the value, else 0. */
NOX_EXPORT int32_t NOX_API nox_arrayd_find(const nox_arrayd *arrayd, int32_t value);
/* The value of slot index (0 to capacity - 1), else 0. */
NOX_EXPORT int32_t NOX_API nox_arrayd_get_at(const nox_arrayd *arrayd, int32_t index);
/* Stores the value in slot index (0 to capacity - 1); count does not change. */
NOX_EXPORT void NOX_API nox_arrayd_set_at(nox_arrayd *arrayd, int32_t index, int32_t value);
/* The first or last value; 0 when the array is empty. */
NOX_EXPORT int32_t NOX_API nox_arrayd_get_first(const nox_arrayd *arrayd);
NOX_EXPORT int32_t NOX_API nox_arrayd_get_last(const nox_arrayd *arrayd);
/* Removes the value at index (0 to count - 1), shifting later values down. */
NOX_EXPORT void NOX_API nox_arrayd_remove_at(nox_arrayd *arrayd, int32_t index);
/* Inline values 0, overflow freed, count and capacity 0. */
NOX_EXPORT void NOX_API nox_arrayd_remove_all(nox_arrayd *arrayd);
/* Clears the array, then appends each trimmed, non-empty piece of record
 * (a nox_string or nox_stream) split at separator, read as a decimal number. */
NOX_EXPORT void NOX_API nox_arrayd_from_string(nox_arrayd *arrayd, const char *separator,
                                               const void *record);
/* Writes the values in decimal into string with separator between them. */
NOX_EXPORT void NOX_API nox_arrayd_to_string(const nox_arrayd *arrayd, const char *separator,
                                             nox_string *string);
/* Exchanges all fields. */
NOX_EXPORT void NOX_API nox_arrayd_swap(nox_arrayd *arrayd, nox_arrayd *other);

NOX_END_DECLS

#endif
