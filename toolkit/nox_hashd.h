/* nox_hashd: a chained hash table from non-zero 32-bit keys to pointer-sized
 * values; the key itself picks the bucket. */
#ifndef NOX_HASHD_H
#define NOX_HASHD_H

#include "nox_base.h"
#include "nox_hash.h"

/* Same record as nox_hash. */
typedef nox_hash nox_hashd;

/* Entry node of a nox_hashd; a shared node pool needs blocks of this size. */
typedef struct nox_hashd_node {
    struct nox_hashd_node *next; /* next node of the same bucket */
    uint32_t key;
    uintptr_t value;
} nox_hashd_node;

NOX_BEGIN_DECLS

/* Zeroes the record and creates the pools asked for: nodes sized for
 * nox_hashd_node, values with block size 0 (the caller sets it right after). */
NOX_EXPORT void NOX_API nox_hashd_init(nox_hashd *hashd, int32_t own_node_pool,
                                       int32_t own_element_pool);
/* Removes every entry, frees the bucket table and terminates and frees the
 * owned pools. Values are not touched. */
NOX_EXPORT void NOX_API nox_hashd_term(nox_hashd *hashd);

/* Key 0 is never stored: every function given it does nothing and returns 0. */

/* The value of the key's entry, creating the entry when missing; a new entry
 * takes a block of the element pool as its value and runs constructor on it.
 * 0 when no entry could be made (or its value is 0). */
NOX_EXPORT uintptr_t NOX_API nox_hashd_set(nox_hashd *hashd, uint32_t key,
                                           nox_hash_callback constructor);
/* 1 when a new entry with value was created; 0 when the key is present
 * (nothing changes) or no entry could be made. */
NOX_EXPORT int32_t NOX_API nox_hashd_insert(nox_hashd *hashd, uint32_t key, uintptr_t value);
/* Replaces the value of an existing entry and returns the old one; 0 and no
 * change when the key is absent. */
NOX_EXPORT uintptr_t NOX_API nox_hashd_update(nox_hashd *hashd, uint32_t key, uintptr_t value);
/* The entry's value, or 0. */
NOX_EXPORT uintptr_t NOX_API nox_hashd_get(const nox_hashd *hashd, uint32_t key);
/* 1 when the key is present, else 0. */
NOX_EXPORT int32_t NOX_API nox_hashd_find(const nox_hashd *hashd, uint32_t key);
/* Removes the entry and returns its value, which the caller now owns; 0 when
 * absent. */
NOX_EXPORT uintptr_t NOX_API nox_hashd_remove(nox_hashd *hashd, uint32_t key);

/* Iteration step, as nox_hash_get_next. */
NOX_EXPORT uintptr_t NOX_API nox_hashd_get_next(const nox_hashd *hashd, int32_t *bucket,
                                                nox_hashd_node **node);
/* The node's key, or for node 0 the key of the first node of the bucket; 0 if
 * none. */
NOX_EXPORT uint32_t NOX_API nox_hashd_get_key(const nox_hashd *hashd, int32_t bucket,
                                              const nox_hashd_node *node);

/* Frees the bucket table and returns the nodes (an owned node pool is reset
 * at once); the values are forgotten. */
NOX_EXPORT void NOX_API nox_hashd_remove_all(nox_hashd *hashd);
/* As remove_all, but every non-zero value first goes to destructor (when
 * given) and then back to a shared element pool; owned pools are reset.
 * Returns 0. */
NOX_EXPORT int32_t NOX_API nox_hashd_free_all(nox_hashd *hashd, nox_hash_callback destructor);

NOX_END_DECLS

#endif
