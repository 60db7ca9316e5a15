/* nox_arrayx: an ordered table of keyed first-in-first-out queues of
 * integer values, drained round-robin or from the greatest key. */
#ifndef NOX_ARRAYX_H
#define NOX_ARRAYX_H

#include "nox_arrayd.h"
#include "nox_base.h"
#include "nox_pool.h"

#define NOX_ARRAYX_BLOCK_VALUES 16

/* A pool block holding up to 16 queued values. Every block but an entry's
 * last holds exactly 16. */
typedef struct nox_arrayx_block {
    struct nox_arrayx_block *next; /* 0 at the end of the queue */
    int32_t values[NOX_ARRAYX_BLOCK_VALUES];
} nox_arrayx_block;

/* One queue; entries stand in ascending, unique key order. */
typedef struct nox_arrayx_entry {
    int32_t key;
    int32_t fill;                  /* values in the last block, 0 to 16 */
    nox_arrayx_block *first_block; /* 0 when the queue is empty */
    nox_arrayx_block *last_block;
} nox_arrayx_entry;

typedef struct nox_arrayx {
    nox_arrayx_entry *table; /* toolkit heap, owned */
    int32_t cursor;          /* entry nox_arrayx_remove_next drains next */
    int32_t entry_count;     /* entries in use */
    int32_t capacity;        /* entry slots */
    int32_t value_count;     /* values held in all queues */
    nox_pool *pool;          /* supplies value blocks */
    int32_t owns_pool;       /* set when nox_arrayx_init created the pool */
} nox_arrayx;

NOX_BEGIN_DECLS

/* Zeroes the record; with own_pool non-zero creates and owns a block pool
 * (block size sizeof(nox_arrayx_block)). Otherwise the caller stores a
 * shared pool of that block size in pool. */
NOX_EXPORT void NOX_API nox_arrayx_init(nox_arrayx *arrayx, int32_t own_pool);
/* nox_arrayx_remove_all, then frees an owned pool. */
NOX_EXPORT void NOX_API nox_arrayx_term(nox_arrayx *arrayx);
/* Grows the entry table so that capacity >= needed. */
NOX_EXPORT void NOX_API nox_arrayx_expand(nox_arrayx *arrayx, int32_t needed);
/* Appends value to the queue of key, creating the entry in key order when
 * missing. 1 when stored, 0 when memory ran out. */
NOX_EXPORT int32_t NOX_API nox_arrayx_insert(nox_arrayx *arrayx, int32_t key, int32_t value);
/* Moves values, oldest first and in whole blocks, from the entry at the
 * cursor into output (passed empty) until it holds at least wanted values,
 * then moves the cursor on. Returns the number of values delivered. */
NOX_EXPORT int32_t NOX_API nox_arrayx_remove_next(nox_arrayx *arrayx, int32_t wanted,
                                                  nox_arrayd *output);
/* The same, always from the entry with the greatest key. */
NOX_EXPORT int32_t NOX_API nox_arrayx_remove_tail(nox_arrayx *arrayx, int32_t wanted,
                                                  nox_arrayd *output);
/* Returns every value block, frees the table; cursor and counts 0. */
NOX_EXPORT void NOX_API nox_arrayx_remove_all(nox_arrayx *arrayx);

NOX_END_DECLS

#endif
