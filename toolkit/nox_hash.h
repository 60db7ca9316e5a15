/* nox_hash: a chained hash table from text keys to pointer-sized values; each
 * entry owns a zero-terminated copy of its key (its name). */
#ifndef NOX_HASH_H
#define NOX_HASH_H

#include "nox_arrays.h"
#include "nox_base.h"
#include "nox_pool.h"

/* One layout for nox_hash, nox_hashd and nox_hashx. The bucket table is a
 * nox_arrays whose slots are chain heads and whose count is the bucket count
 * (0 or a power of two); its pool fields stay 0 unless a caller sets them. */
typedef struct nox_hash {
    nox_arrays buckets;
    int32_t count;             /* entries */
    nox_pool *node_pool;       /* supplies entry nodes */
    int16_t owns_node_pool;    /* set when init made the node pool */
    nox_pool *element_pool;    /* supplies values for _set, 0: none */
    int16_t owns_element_pool; /* set when init made the element pool */
} nox_hash;

/* Entry node of a nox_hash; a shared node pool needs blocks of this size. */
typedef struct nox_hash_node {
    struct nox_hash_node *next; /* next node of the same bucket */
    uint32_t hash;              /* nox_hash_key of the name */
    char *name;                 /* owned zero-terminated copy of the key */
    uintptr_t value;
} nox_hash_node;

/* Constructor or destructor of one value; called with the value. */
typedef void(NOX_CDECL *nox_hash_callback)(uintptr_t value);

NOX_BEGIN_DECLS

/* XOR of the text's little-endian 32-bit words, a short tail zero-padded.
 * A negative length reads up to the terminator; a null text hashes to 0. */
NOX_EXPORT uint32_t NOX_API nox_hash_key(const char *text, int32_t length);
/* Zeroes the record and creates the pools asked for: nodes sized for
 * nox_hash_node, values with block size 0 (the caller sets it right after). */
NOX_EXPORT void NOX_API nox_hash_init(nox_hash *hash, int32_t own_node_pool,
                                      int32_t own_element_pool);
/* Removes every entry, frees the bucket table and terminates and frees the
 * owned pools. Values are not touched. */
NOX_EXPORT void NOX_API nox_hash_term(nox_hash *hash);

/* Keys are non-empty texts without zero bytes; a negative length reads up to
 * the terminator. A null, empty or zero-holding key is never stored: every
 * function given one does nothing and returns 0. */

/* The value of the key's entry, creating the entry when missing; a new entry
 * takes a block of the element pool as its value and runs constructor on it.
 * 0 when no entry could be made (or its value is 0). */
NOX_EXPORT uintptr_t NOX_API nox_hash_set(nox_hash *hash, const char *key, int32_t length,
                                          nox_hash_callback constructor);
/* 1 when a new entry with value was created; 0 when the key is present
 * (nothing changes) or no entry could be made. */
NOX_EXPORT int32_t NOX_API nox_hash_insert(nox_hash *hash, const char *key, int32_t length,
                                           uintptr_t value);
/* Replaces the value of an existing entry and returns the old one; 0 and no
 * change when the key is absent. */
NOX_EXPORT uintptr_t NOX_API nox_hash_update(nox_hash *hash, const char *key, int32_t length,
                                             uintptr_t value);
/* The entry's value, or 0. */
NOX_EXPORT uintptr_t NOX_API nox_hash_get(const nox_hash *hash, const char *key, int32_t length);
/* 1 when the key is present, else 0. */
NOX_EXPORT int32_t NOX_API nox_hash_find(const nox_hash *hash, const char *key, int32_t length);
/* Removes the entry (its name is freed, its node returned) and returns its
 * value, which the caller now owns; 0 when absent. */
NOX_EXPORT uintptr_t NOX_API nox_hash_remove(nox_hash *hash, const char *key, int32_t length);

/* Iteration step. Start with *bucket and *node at 0 and loop while *bucket is
 * below the bucket count; an entry was reached when *node is not 0 after the
 * call, and its value is returned. The entry at *node must not be removed
 * during the walk. */
NOX_EXPORT uintptr_t NOX_API nox_hash_get_next(const nox_hash *hash, int32_t *bucket,
                                               nox_hash_node **node);
/* The node's name, or for node 0 the name of the first node of the bucket;
 * 0 if none. The name stays owned by the entry. */
NOX_EXPORT const char *NOX_API nox_hash_get_name(const nox_hash *hash, int32_t bucket,
                                                 const nox_hash_node *node);
/* The same for the node's hash. */
NOX_EXPORT uint32_t NOX_API nox_hash_get_key(const nox_hash *hash, int32_t bucket,
                                             const nox_hash_node *node);

/* Frees every name and the bucket table and returns the nodes (an owned node
 * pool is reset at once); the values are forgotten. */
NOX_EXPORT void NOX_API nox_hash_remove_all(nox_hash *hash);
/* As remove_all, but every non-zero value first goes to destructor (when
 * given) and then back to a shared element pool; owned pools are reset.
 * Returns 0. */
NOX_EXPORT int32_t NOX_API nox_hash_free_all(nox_hash *hash, nox_hash_callback destructor);

NOX_END_DECLS

#endif
