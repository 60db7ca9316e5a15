/* nox_arrays: a growable array of pointer-sized elements the array does not
 * own, with an optional element pool and a caller-supplied comparison for
 * sorted insertion, replacement, removal, exact and nearest search. */
#ifndef NOX_ARRAYS_H
#define NOX_ARRAYS_H

#include "nox_base.h"
#include "nox_pool.h"

/* The first three fields have the shape of nox_array. */
typedef struct nox_arrays {
    uintptr_t *table;  /* toolkit heap, owned; the elements are not */
    int32_t count;     /* elements in use */
    int32_t capacity;  /* slots in the table */
    nox_pool *pool;    /* element pool for the _new functions, 0: none */
    int32_t owns_pool; /* set when nox_arrays_init created the pool */
} nox_arrays;

/* Three-way comparison of an element against a key: negative when the
 * element sorts before the key, 0 when equal, positive when after. */
typedef int32_t(NOX_CDECL *nox_arrays_compare)(uintptr_t element, uintptr_t key);
/* Constructor or destructor of one element; called with the element. */
typedef void(NOX_CDECL *nox_arrays_callback)(uintptr_t element);

NOX_BEGIN_DECLS

/* Zeroes the record; with own_pool non-zero creates and owns an element pool
 * whose block size is 0: the caller sets pool->block_size right after. */
NOX_EXPORT void NOX_API nox_arrays_init(nox_arrays *arrays, int32_t own_pool);
/* Frees the table and an owned pool; elements are not touched. */
NOX_EXPORT void NOX_API nox_arrays_term(nox_arrays *arrays);
/* Grows the table so that capacity >= needed; never shrinks. */
NOX_EXPORT void NOX_API nox_arrays_expand(nox_arrays *arrays, int32_t needed);
/* Adds the element at the end. */
NOX_EXPORT void NOX_API nox_arrays_append(nox_arrays *arrays, uintptr_t element);
/* Takes a block from the element pool, runs constructor on it when given,
 * appends it and returns it; 0 when the table or pool gives nothing. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_append_new(nox_arrays *arrays,
                                                   nox_arrays_callback constructor);
/* Adds all the source's elements at the end. */
NOX_EXPORT void NOX_API nox_arrays_append_array(nox_arrays *arrays, const nox_arrays *source);
/* Stores the element at index, shifting later ones up; an index at or beyond
 * count appends, a negative index does nothing. */
NOX_EXPORT void NOX_API nox_arrays_insert_at(nox_arrays *arrays, int32_t index, uintptr_t element);
/* Without a comparison appends and returns 1; with one inserts in order:
 * 1 when inserted, 0 when an equal element is already there. */
NOX_EXPORT int32_t NOX_API nox_arrays_insert(nox_arrays *arrays, uintptr_t element,
                                             nox_arrays_compare compare);
/* The element equal to key if there is one; else a new pool block (after
 * constructor) inserted where key belongs, which the caller must then give
 * a key equal to key. 0 when no block could be had. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_insert_new(nox_arrays *arrays, uintptr_t key,
                                                   nox_arrays_callback constructor,
                                                   nox_arrays_compare compare);
/* Replaces the element equal to element; returns the old one, else 0. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_update(nox_arrays *arrays, uintptr_t element,
                                               nox_arrays_compare compare);
/* Removes the element equal to key and returns it; 0 when there is none. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_remove(nox_arrays *arrays, uintptr_t key,
                                               nox_arrays_compare compare);
/* The element equal to key, else 0. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_find(const nox_arrays *arrays, uintptr_t key,
                                             nox_arrays_compare compare);
/* The element equal to key, else the least greater one, else the last one;
 * 0 only for an empty array or no comparison. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_bfind(const nox_arrays *arrays, uintptr_t key,
                                              nox_arrays_compare compare);
/* Stores the element in slot index (0 to capacity - 1) and returns the one
 * it replaced; 0 for other indices. The count does not change. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_set_at(nox_arrays *arrays, int32_t index,
                                               uintptr_t element);
/* The element of slot index (0 to capacity - 1), else 0. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_get_at(const nox_arrays *arrays, int32_t index);
/* The first or last element; 0 when the array is empty. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_get_first(const nox_arrays *arrays);
NOX_EXPORT uintptr_t NOX_API nox_arrays_get_last(const nox_arrays *arrays);
/* Removes and returns the element at index (0 to count - 1), else 0. */
NOX_EXPORT uintptr_t NOX_API nox_arrays_remove_at(nox_arrays *arrays, int32_t index);
/* Frees the table; count and capacity 0. Elements are forgotten. */
NOX_EXPORT void NOX_API nox_arrays_remove_all(nox_arrays *arrays);
/* Runs destructor (when given) on every non-zero element, then returns each
 * to a pool the array does not own (with no pool at all: to nox_free), or
 * resets an owned pool at once; frees the table. Returns 0. */
NOX_EXPORT int32_t NOX_API nox_arrays_free_all(nox_arrays *arrays, nox_arrays_callback destructor);
/* Exchanges all five fields. */
NOX_EXPORT void NOX_API nox_arrays_swap(nox_arrays *arrays, nox_arrays *other);

NOX_END_DECLS

#endif
