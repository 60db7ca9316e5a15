/* nox_tree: a general tree of pointer-sized elements addressed by paths; each
 * separator-delimited component of a path names a child at the next level.
 * The children of a node form a circular doubly linked ring. No locking. */
#ifndef NOX_TREE_H
#define NOX_TREE_H

#include "nox_base.h"
#include "nox_pool.h"

typedef struct nox_tree_node {
    struct nox_tree_node *parent;
    struct nox_tree_node *first_child; /* 0 when none; its previous is the last child */
    struct nox_tree_node *previous;    /* ring of siblings */
    struct nox_tree_node *next;
    uintptr_t element; /* 0 when none */
} nox_tree_node;

typedef struct nox_tree {
    nox_tree_node root;  /* embedded; holds no path component */
    int32_t reserved;    /* always 0 */
    nox_pool *node_pool; /* blocks of sizeof(nox_tree_node) */
    int32_t owns_node_pool;
    nox_pool *element_pool; /* the caller sets its block size */
    int32_t owns_element_pool;
} nox_tree;

/* 0 when the element matches the path component (a zero-terminated text). */
typedef int32_t(NOX_CDECL *nox_tree_compare)(uintptr_t element, const char *component);
/* Constructor or destructor of one element; called with the element. */
typedef void(NOX_CDECL *nox_tree_callback)(uintptr_t element);

NOX_BEGIN_DECLS

/* Zeroes the record and creates the pools whose flags are non-zero (the
 * element pool with block size 0). */
NOX_EXPORT void NOX_API nox_tree_init(nox_tree *tree, int32_t own_node_pool,
                                      int32_t own_element_pool);
/* remove_all, then frees every owned pool. */
NOX_EXPORT void NOX_API nox_tree_term(nox_tree *tree);
/* The node of the path, made with its missing ancestors when absent (a new
 * last node gets an element block, then constructor). The record is a
 * nox_string or nox_stream, cut at separator; without a comparison every
 * component makes a new child. 0 for a path without components or when a
 * node cannot be made (nodes made so far stay). */
NOX_EXPORT nox_tree_node *NOX_API nox_tree_insert(nox_tree *tree, const char *separator,
                                                  const void *record, nox_tree_callback constructor,
                                                  nox_tree_compare compare);
/* The node of the path, or 0 when a component has no match, the path has no
 * components or compare is 0. */
NOX_EXPORT nox_tree_node *NOX_API nox_tree_find(const nox_tree *tree, const char *separator,
                                                const void *record, nox_tree_compare compare);
/* Returns every node to the node pool; the root is zeroed. Elements are
 * forgotten. */
NOX_EXPORT void NOX_API nox_tree_remove_all(nox_tree *tree);
/* Children before their parent, then the root: each non-zero element goes
 * to destructor (when given) and back to a shared element pool; every node
 * goes back to the node pool. Owned pools are reset. */
NOX_EXPORT void NOX_API nox_tree_free_all(nox_tree *tree, nox_tree_callback destructor);

NOX_END_DECLS

#endif
