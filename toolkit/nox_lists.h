/* nox_lists: a doubly linked list of pointer-sized elements (as a rule
 * addresses of records) on pooled nodes, with an optional element pool for
 * the _new functions. The list never frees an element except in free_all. */
#ifndef NOX_LISTS_H
#define NOX_LISTS_H

#include "nox_base.h"
#include "nox_list.h"
#include "nox_pool.h"

/* The first five fields have the shape of nox_list. */
typedef struct nox_lists {
    nox_list_node *head;
    nox_list_node *tail;
    int32_t count;
    nox_pool *node_pool;       /* 0: nothing can be added */
    int32_t owns_node_pool;    /* set when nox_lists_init created the pool */
    nox_pool *element_pool;    /* source of the _new functions' blocks, 0: none */
    int32_t owns_element_pool; /* set when nox_lists_init created the pool */
} nox_lists;

/* Constructor or destructor of one element; called with the element. */
typedef void(NOX_CDECL *nox_lists_callback)(uintptr_t element);
/* Three-way comparison of an element against a key; 0 means equal. */
typedef int32_t(NOX_CDECL *nox_lists_compare)(uintptr_t element, uintptr_t key);

NOX_BEGIN_DECLS

/* Zeroes the record; creates and owns a node pool and/or an element pool.
 * An owned element pool starts with block size 0: the caller sets
 * element_pool->block_size before the first _new call. */
NOX_EXPORT void NOX_API nox_lists_init(nox_lists *lists, int32_t own_node_pool,
                                       int32_t own_element_pool);
/* Removes every node (elements untouched), then terminates and frees each
 * owned pool. */
NOX_EXPORT void NOX_API nox_lists_term(nox_lists *lists);

/* Add the element at the front or back; the new position, 0 when no node
 * could be had. */
NOX_EXPORT nox_list_pos NOX_API nox_lists_add_head(nox_lists *lists, uintptr_t element);
NOX_EXPORT nox_list_pos NOX_API nox_lists_add_tail(nox_lists *lists, uintptr_t element);
/* Add a node holding a new element-pool block (after constructor, when
 * given) at the front or back and return the block. 0 and nothing added
 * when no node could be had; when the element pool gives nothing the node
 * is still added, holding 0, and 0 is returned. */
NOX_EXPORT uintptr_t NOX_API nox_lists_add_head_new(nox_lists *lists,
                                                    nox_lists_callback constructor);
NOX_EXPORT uintptr_t NOX_API nox_lists_add_tail_new(nox_lists *lists,
                                                    nox_lists_callback constructor);
/* Put source's elements at the front or back in their order: spliced in
 * when both use the same node pool (source is left empty), else copied
 * (source unchanged). */
NOX_EXPORT void NOX_API nox_lists_add_head_list(nox_lists *lists, nox_lists *source);
NOX_EXPORT void NOX_API nox_lists_add_tail_list(nox_lists *lists, nox_lists *source);
/* Add the element before or after pos (pos 0: at the head or the tail);
 * the new position, 0 when no node could be had or pos is not linked in
 * this list. */
NOX_EXPORT nox_list_pos NOX_API nox_lists_insert_before(nox_lists *lists, nox_list_pos pos,
                                                        uintptr_t element);
NOX_EXPORT nox_list_pos NOX_API nox_lists_insert_after(nox_lists *lists, nox_list_pos pos,
                                                       uintptr_t element);

/* Position walk, as for nox_list, yielding elements. */
NOX_EXPORT nox_list_pos NOX_API nox_lists_get_head_position(const nox_lists *lists);
NOX_EXPORT nox_list_pos NOX_API nox_lists_get_tail_position(const nox_lists *lists);
NOX_EXPORT uintptr_t NOX_API nox_lists_get_next(const nox_lists *lists, nox_list_pos *pos);
NOX_EXPORT uintptr_t NOX_API nox_lists_get_prev(const nox_lists *lists, nox_list_pos *pos);
NOX_EXPORT uintptr_t NOX_API nox_lists_get_at(const nox_lists *lists, nox_list_pos pos);
NOX_EXPORT uintptr_t NOX_API nox_lists_get_head(const nox_lists *lists);
NOX_EXPORT uintptr_t NOX_API nox_lists_get_tail(const nox_lists *lists);

/* Position of the first node for which compare(element, key) is 0; 0 when
 * none or no comparison. */
NOX_EXPORT nox_list_pos NOX_API nox_lists_find(const nox_lists *lists, uintptr_t key,
                                               nox_lists_compare compare);
/* Position of the first node holding exactly element; 0 when none. */
NOX_EXPORT nox_list_pos NOX_API nox_lists_find_at(const nox_lists *lists, uintptr_t element);

/* Unlink the head, tail or pos node, return the node to its pool and hand
 * back its element (now the caller's); 0 when there is none. */
NOX_EXPORT uintptr_t NOX_API nox_lists_remove_head(nox_lists *lists);
NOX_EXPORT uintptr_t NOX_API nox_lists_remove_tail(nox_lists *lists);
NOX_EXPORT uintptr_t NOX_API nox_lists_remove_at(nox_lists *lists, nox_list_pos pos);
/* Forgets every element; returns the nodes to a shared pool or resets an
 * owned one in one step. */
NOX_EXPORT void NOX_API nox_lists_remove_all(nox_lists *lists);
/* Disposes of every non-zero element: destructor (when given), then back to
 * a shared element pool (a 0 pool field means nox_free). Nodes go back to a
 * shared pool; owned pools are reset in one step. Returns 0. */
NOX_EXPORT int32_t NOX_API nox_lists_free_all(nox_lists *lists, nox_lists_callback destructor);
/* Exchanges the whole contents (all seven fields) of the two records. */
NOX_EXPORT void NOX_API nox_lists_swap(nox_lists *lists, nox_lists *other);

NOX_END_DECLS

#endif
