/* nox_list: a doubly linked list of owned, zero-terminated texts whose nodes
 * come from a nox_pool. Also the node and position types shared with
 * nox_lists, and the position walk (get_head_position, get_next, ...). */
#ifndef NOX_LIST_H
#define NOX_LIST_H

#include "nox_base.h"
#include "nox_pool.h"
#include "nox_string.h"

/* A node of nox_list and nox_lists. Pools that supply nodes have a block size
 * of sizeof(nox_list_node). */
typedef struct nox_list_node {
    struct nox_list_node *previous; /* 0 at the head */
    struct nox_list_node *next;     /* 0 at the tail */
    union {
        char *text;        /* nox_list: owned nox_char text, or 0 for none */
        uintptr_t element; /* nox_lists: the element, not owned */
    };
} nox_list_node;

/* A position is the address of a node, handed out as an opaque handle;
 * 0 means none. It stays valid until its node is removed. */
typedef nox_list_node *nox_list_pos;

typedef struct nox_list {
    nox_list_node *head;
    nox_list_node *tail;
    int32_t count;
    nox_pool *node_pool;    /* 0: nothing can be added */
    int32_t owns_node_pool; /* set when nox_list_init created the pool */
} nox_list;

NOX_BEGIN_DECLS

/* Zeroes the record; with own_pool non-zero creates and owns a node pool. */
NOX_EXPORT void NOX_API nox_list_init(nox_list *list, int32_t own_pool);
/* Removes every node, then terminates and frees an owned pool. */
NOX_EXPORT void NOX_API nox_list_term(nox_list *list);

/* Add a node holding a copy of text (negative length: up to the terminator;
 * a null or empty text gives a node without text) at the front or back. */
NOX_EXPORT void NOX_API nox_list_add_head(nox_list *list, const char *text, int32_t length);
NOX_EXPORT void NOX_API nox_list_add_tail(nox_list *list, const char *text, int32_t length);
/* Add a node owning a zero-filled buffer of size + 1 bytes and return the
 * buffer for the caller to fill; size 0 adds a node without text and
 * returns 0, as does a failure (then nothing is added). */
NOX_EXPORT char *NOX_API nox_list_add_head_new(nox_list *list, int32_t size);
NOX_EXPORT char *NOX_API nox_list_add_tail_new(nox_list *list, int32_t size);
/* Put source's items at the front or back in their order: spliced in when
 * both lists use the same node pool (source is left empty), else copied
 * (source unchanged). */
NOX_EXPORT void NOX_API nox_list_add_head_list(nox_list *list, nox_list *source);
NOX_EXPORT void NOX_API nox_list_add_tail_list(nox_list *list, nox_list *source);
/* Add a copy of text before or after pos; pos 0 means the head (before) or
 * the tail (after). A pos not linked in this list adds nothing. */
NOX_EXPORT void NOX_API nox_list_insert_before(nox_list *list, nox_list_pos pos, const char *text,
                                               int32_t length);
NOX_EXPORT void NOX_API nox_list_insert_after(nox_list *list, nox_list_pos pos, const char *text,
                                              int32_t length);

/* Position of the head or tail node, 0 when empty. */
NOX_EXPORT nox_list_pos NOX_API nox_list_get_head_position(const nox_list *list);
NOX_EXPORT nox_list_pos NOX_API nox_list_get_tail_position(const nox_list *list);
/* The text at *pos, then *pos moves to the next (previous) node; 0 and no
 * move when *pos is 0. The list is not consulted. */
NOX_EXPORT char *NOX_API nox_list_get_next(const nox_list *list, nox_list_pos *pos);
NOX_EXPORT char *NOX_API nox_list_get_prev(const nox_list *list, nox_list_pos *pos);
/* The text at pos; 0 for pos 0. */
NOX_EXPORT char *NOX_API nox_list_get_at(const nox_list *list, nox_list_pos pos);
/* The text of the head or tail node (owned by the list); 0 when empty. */
NOX_EXPORT char *NOX_API nox_list_get_head(const nox_list *list);
NOX_EXPORT char *NOX_API nox_list_get_tail(const nox_list *list);

/* The _string readers empty string, then copy the text into it. */
NOX_EXPORT void NOX_API nox_list_get_head_string(const nox_list *list, nox_string *string);
NOX_EXPORT void NOX_API nox_list_get_tail_string(const nox_list *list, nox_string *string);
/* Copies the text at *pos and moves *pos on; nothing more when *pos is 0. */
NOX_EXPORT void NOX_API nox_list_get_next_string(const nox_list *list, nox_list_pos *pos,
                                                 nox_string *string);
NOX_EXPORT void NOX_API nox_list_get_prev_string(const nox_list *list, nox_list_pos *pos,
                                                 nox_string *string);
NOX_EXPORT void NOX_API nox_list_get_at_string(const nox_list *list, nox_list_pos pos,
                                               nox_string *string);

/* Position of the first node whose text equals the bytes exactly; 0 when
 * none. Nodes without text and a null text never match. */
NOX_EXPORT nox_list_pos NOX_API nox_list_find(const nox_list *list, const char *text,
                                              int32_t length);

/* Unlink the node, free its text and return the node to the pool. */
NOX_EXPORT void NOX_API nox_list_remove_head(nox_list *list);
NOX_EXPORT void NOX_API nox_list_remove_tail(nox_list *list);
/* The same for pos; nothing for 0 or a pos not linked in this list. */
NOX_EXPORT void NOX_API nox_list_remove_at(nox_list *list, nox_list_pos pos);
/* Frees every text; returns the nodes to a shared pool or resets an owned
 * pool in one step. The list stays usable. */
NOX_EXPORT void NOX_API nox_list_remove_all(nox_list *list);

/* Clears the list, then adds the trimmed, non-empty pieces of record (a
 * nox_string or nox_stream: only address and length are read) split at
 * separator. A null or empty separator keeps the whole text as one piece. */
NOX_EXPORT void NOX_API nox_list_from_string(nox_list *list, const char *separator,
                                             const void *record);
/* Joins the texts into string, writing separator only after something has
 * been written; the string's room is reserved once. */
NOX_EXPORT void NOX_API nox_list_to_string(const nox_list *list, const char *separator,
                                           nox_string *string);
/* Exchanges the whole contents (all five fields) of the two records. */
NOX_EXPORT void NOX_API nox_list_swap(nox_list *list, nox_list *other);

NOX_END_DECLS

#endif
