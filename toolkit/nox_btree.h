/* nox_btree and nox_btreed: ordered maps from text keys (nox_btree) or
 * non-zero integer keys (nox_btreed) to pointer-sized values, kept as B+trees
 * whose nodes hold at most 63 items between operations. No locking. */
#ifndef NOX_BTREE_H
#define NOX_BTREE_H

#include "nox_arrays.h"
#include "nox_base.h"
#include "nox_pool.h"

/* Constructor or destructor of one value block; called with the value. */
typedef void(NOX_CDECL *nox_btree_callback)(uintptr_t value);

/* A leaf holds items, an inner node holds child nodes; both begin with their
 * key, so one comparison serves both. */
typedef struct nox_btree_node {
    char *key;                     /* own copy of the greatest key below, 0 when empty */
    int16_t level;                 /* 0 for a leaf, children's level + 1 otherwise */
    struct nox_btree_node *parent; /* 0 for the root */
    nox_arrays items;              /* items (leaf) or child nodes, in key order */
} nox_btree_node;

typedef struct nox_btree_item {
    char *key; /* own zero-terminated copy of the key */
    uintptr_t value;
} nox_btree_item;

typedef struct nox_btree {
    nox_btree_node root; /* embedded; never removed */
    int32_t count;       /* items in the whole tree */
    nox_pool *node_pool; /* blocks of sizeof(nox_btree_node) */
    int32_t owns_node_pool;
    nox_pool *item_pool; /* blocks of sizeof(nox_btree_item) */
    int32_t owns_item_pool;
    nox_pool *element_pool; /* value blocks for _set; the caller sets its block size */
    int32_t owns_element_pool;
} nox_btree;

typedef struct nox_btreed_node {
    int32_t key; /* greatest key below, 0 when empty */
    int16_t level;
    struct nox_btreed_node *parent;
    nox_arrays items;
} nox_btreed_node;

typedef struct nox_btreed_item {
    int32_t key;
    uintptr_t value;
} nox_btreed_item;

typedef struct nox_btreed {
    nox_btreed_node root;
    int32_t count;
    nox_pool *node_pool; /* blocks of sizeof(nox_btreed_node) */
    int32_t owns_node_pool;
    nox_pool *item_pool; /* blocks of sizeof(nox_btreed_item) */
    int32_t owns_item_pool;
    nox_pool *element_pool;
    int32_t owns_element_pool;
} nox_btreed;

NOX_BEGIN_DECLS

/* Makes an empty root leaf with 64 item slots; creates and owns the pools
 * whose flags are non-zero (the element pool with block size 0). */
NOX_EXPORT void NOX_API nox_btree_init(nox_btree *btree, int32_t own_node_pool,
                                       int32_t own_item_pool, int32_t own_element_pool);
/* remove_all, then frees the root's table and every owned pool. */
NOX_EXPORT void NOX_API nox_btree_term(nox_btree *btree);
/* The value of the key's item. A new item gets a block from the element pool
 * (constructor runs on it when given); when no block can be had the item is
 * not created and the result is 0. */
NOX_EXPORT uintptr_t NOX_API nox_btree_set(nox_btree *btree, const char *key,
                                           nox_btree_callback constructor);
/* 1 when a new item with the value was made; 0 when the key exists (nothing
 * changes) or no item could be made. */
NOX_EXPORT int32_t NOX_API nox_btree_insert(nox_btree *btree, const char *key, uintptr_t value);
/* Replaces the value of an existing item and returns the old one; else 0. */
NOX_EXPORT uintptr_t NOX_API nox_btree_update(nox_btree *btree, const char *key, uintptr_t value);
/* The item's value, or 0. */
NOX_EXPORT uintptr_t NOX_API nox_btree_get(const nox_btree *btree, const char *key);
/* 1 when the key exists, else 0. */
NOX_EXPORT int32_t NOX_API nox_btree_find(const nox_btree *btree, const char *key);
/* Removes the item and returns its value (the caller now owns it); else 0. */
NOX_EXPORT uintptr_t NOX_API nox_btree_remove(nox_btree *btree, const char *key);
/* Releases every node but the root and every item; values are forgotten. */
NOX_EXPORT void NOX_API nox_btree_remove_all(nox_btree *btree);
/* As remove_all; each non-zero value also goes to destructor (when given)
 * and back to a shared element pool; an owned element pool is reset. */
NOX_EXPORT void NOX_API nox_btree_free_all(nox_btree *btree, nox_btree_callback destructor);

/* The same ten operations with a non-zero integer key; key 0 does nothing. */
NOX_EXPORT void NOX_API nox_btreed_init(nox_btreed *btree, int32_t own_node_pool,
                                        int32_t own_item_pool, int32_t own_element_pool);
NOX_EXPORT void NOX_API nox_btreed_term(nox_btreed *btree);
NOX_EXPORT uintptr_t NOX_API nox_btreed_set(nox_btreed *btree, int32_t key,
                                            nox_btree_callback constructor);
NOX_EXPORT int32_t NOX_API nox_btreed_insert(nox_btreed *btree, int32_t key, uintptr_t value);
NOX_EXPORT uintptr_t NOX_API nox_btreed_update(nox_btreed *btree, int32_t key, uintptr_t value);
NOX_EXPORT uintptr_t NOX_API nox_btreed_get(const nox_btreed *btree, int32_t key);
NOX_EXPORT int32_t NOX_API nox_btreed_find(const nox_btreed *btree, int32_t key);
NOX_EXPORT uintptr_t NOX_API nox_btreed_remove(nox_btreed *btree, int32_t key);
NOX_EXPORT void NOX_API nox_btreed_remove_all(nox_btreed *btree);
NOX_EXPORT void NOX_API nox_btreed_free_all(nox_btreed *btree, nox_btree_callback destructor);

NOX_END_DECLS

#endif
