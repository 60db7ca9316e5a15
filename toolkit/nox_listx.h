/* nox_listx: keyed bucket list. Pointer-sized values are filed under a
 * non-zero key in a power-of-two table of bucket chains (insertion order in
 * each chain) and read back round-robin, one bucket a call. The list never
 * frees a value except in free_all. */
#ifndef NOX_LISTX_H
#define NOX_LISTX_H

#include "nox_arrays.h"
#include "nox_base.h"
#include "nox_pool.h"

/* A chain node. Pools that supply them have a block size of
 * sizeof(nox_listx_node). */
typedef struct nox_listx_node {
    struct nox_listx_node *next; /* next node of the same bucket, 0 at the end */
    uint32_t key;
    uintptr_t value; /* not owned */
} nox_listx_node;

typedef struct nox_listx {
    nox_arrays buckets;        /* slot i: first node of bucket i; count: bucket count */
    int32_t cursor;            /* bucket that nox_listx_get_next reads next */
    int32_t element_count;     /* chain nodes in all buckets */
    nox_pool *node_pool;       /* 0: nothing can be added */
    int16_t owns_node_pool;    /* set when nox_listx_init created the pool */
    nox_pool *element_pool;    /* source of nox_listx_add_tail_new's blocks */
    int16_t owns_element_pool; /* set when nox_listx_init created the pool */
} nox_listx;

/* Constructor or destructor of one value; called with the value. */
typedef void(NOX_CDECL *nox_listx_callback)(uintptr_t value);
/* Three-way comparison of two values: negative when a sorts before b. */
typedef int32_t(NOX_CDECL *nox_listx_compare)(uintptr_t a, uintptr_t b);

NOX_BEGIN_DECLS

/* Zeroes the record; creates and owns a node pool and/or an element pool.
 * An owned element pool starts with block size 0: the caller sets
 * element_pool->block_size before the first nox_listx_add_tail_new. */
NOX_EXPORT void NOX_API nox_listx_init(nox_listx *listx, int32_t own_node_pool,
                                       int32_t own_element_pool);
/* Removes every node (values untouched), frees the bucket table and
 * terminates and frees each owned pool. */
NOX_EXPORT void NOX_API nox_listx_term(nox_listx *listx);
/* Files value under key (appended to its bucket) and returns the chain
 * node; 0 when key is 0 or no node could be had. */
NOX_EXPORT nox_listx_node *NOX_API nox_listx_add_tail(nox_listx *listx, uint32_t key,
                                                      uintptr_t value);
/* Files a new element-pool block (after constructor, when given) under key
 * and returns it; 0 when key is 0 or no node could be had. When the pool
 * gives nothing the node is still filed, holding 0, and 0 is returned. */
NOX_EXPORT uintptr_t NOX_API nox_listx_add_tail_new(nox_listx *listx, uint32_t key,
                                                    nox_listx_callback constructor);
/* The greatest value under compare in the bucket at the cursor (the
 * earliest wins ties; zero values are skipped; without a comparison the
 * first non-zero value), then the cursor moves on to the next bucket,
 * wrapping to 0. Nothing is removed; an empty bucket gives 0. */
NOX_EXPORT uintptr_t NOX_API nox_listx_get_next(nox_listx *listx, nox_listx_compare compare);
/* Forgets every value; returns the nodes to a shared pool or resets an owned
 * one; frees the bucket table. The cursor is kept. */
NOX_EXPORT void NOX_API nox_listx_remove_all(nox_listx *listx);
/* Disposes of every non-zero value: destructor (when given), then back to a
 * shared element pool (a 0 pool field means nox_free); then clears the
 * list as nox_listx_remove_all, resetting owned pools. */
NOX_EXPORT void NOX_API nox_listx_free_all(nox_listx *listx, nox_listx_callback destructor);

NOX_END_DECLS

#endif
