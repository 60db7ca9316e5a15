/* nox_array: a growable array of owned, zero-terminated texts, optionally kept
 * sorted by byte order without duplicates and searched by halving. */
#ifndef NOX_ARRAY_H
#define NOX_ARRAY_H

#include "nox_base.h"
#include "nox_string.h"

/* Same three-field shape as nox_string and nox_stream. Slots from count to
 * capacity - 1 hold 0 unless nox_array_set_at wrote there. */
typedef struct nox_array {
    char **table;     /* toolkit heap, owned; each slot a nox_char text or 0 */
    int32_t count;    /* items in use */
    int32_t capacity; /* slots in the table */
} nox_array;

NOX_BEGIN_DECLS

/* Zeroes the three fields. */
NOX_EXPORT void NOX_API nox_array_init(nox_array *array);
/* Frees the text of every slot up to the capacity, then the table. */
NOX_EXPORT void NOX_API nox_array_term(nox_array *array);
/* Grows the table so that capacity >= needed; never shrinks. A failed
 * allocation keeps the old table. */
NOX_EXPORT void NOX_API nox_array_expand(nox_array *array, int32_t needed);
/* Makes the array a one-item array holding a copy of the text; the texts of
 * all later slots are freed. A negative length reads up to the terminator. */
NOX_EXPORT void NOX_API nox_array_copy(nox_array *array, const char *text, int32_t length);
/* Makes the array an item-by-item copy of source (which keeps its texts). */
NOX_EXPORT void NOX_API nox_array_copy_array(nox_array *array, const nox_array *source);
/* Adds a copy of the text at the end; a null or empty text adds an item
 * without text. */
NOX_EXPORT void NOX_API nox_array_append(nox_array *array, const char *text, int32_t length);
/* Adds copies of all the source's items at the end, in order. */
NOX_EXPORT void NOX_API nox_array_append_array(nox_array *array, const nox_array *source);
/* Stores a copy of the text at index, shifting later items up; an index at
 * or beyond count appends, a negative index does nothing. */
NOX_EXPORT void NOX_API nox_array_insert_at(nox_array *array, int32_t index, const char *text,
                                            int32_t length);
/* Sorted insertion: 1 when inserted, 0 when an equal item is already there
 * (or the table could not grow). */
NOX_EXPORT int32_t NOX_API nox_array_insert(nox_array *array, const char *text, int32_t length);
/* 1 when the sorted array holds an item equal to the text, else 0. */
NOX_EXPORT int32_t NOX_API nox_array_find(const nox_array *array, const char *text, int32_t length);
/* Replaces the text of slot index (0 to capacity - 1); a null text frees it.
 * The count does not change. */
NOX_EXPORT void NOX_API nox_array_set_at(nox_array *array, int32_t index, const char *text,
                                         int32_t length);
/* The text of slot index (0 to capacity - 1), else 0. Owned by the array. */
NOX_EXPORT char *NOX_API nox_array_get_at(const nox_array *array, int32_t index);
/* The first or last item's text; 0 when the array is empty. */
NOX_EXPORT char *NOX_API nox_array_get_first(const nox_array *array);
NOX_EXPORT char *NOX_API nox_array_get_last(const nox_array *array);
/* Copy the slot's (first, last item's) text into string, emptied first. */
NOX_EXPORT void NOX_API nox_array_get_at_string(const nox_array *array, int32_t index,
                                                nox_string *string);
NOX_EXPORT void NOX_API nox_array_get_first_string(const nox_array *array, nox_string *string);
NOX_EXPORT void NOX_API nox_array_get_last_string(const nox_array *array, nox_string *string);
/* Frees the item's text and shifts the later items down (0 <= index < count). */
NOX_EXPORT void NOX_API nox_array_remove_at(nox_array *array, int32_t index);
/* Frees the texts of slots 0 to count - 1 and the table; count and capacity 0. */
NOX_EXPORT void NOX_API nox_array_remove_all(nox_array *array);
/* Clears the array, then appends the trimmed, non-empty pieces of record
 * (a nox_string or nox_stream; only address and length are read) split at
 * separator. A null separator keeps the whole trimmed text as one piece. */
NOX_EXPORT void NOX_API nox_array_from_string(nox_array *array, const char *separator,
                                              const void *record);
/* Joins the items into string with separator between them. */
NOX_EXPORT void NOX_API nox_array_to_string(const nox_array *array, const char *separator,
                                            nox_string *string);
/* Exchanges the three fields. */
NOX_EXPORT void NOX_API nox_array_swap(nox_array *array, nox_array *other);

NOX_END_DECLS

#endif
