/* Fixed-size block allocator with its own lock. Blocks come from chunks of
 * blocks_per_chunk blocks; returned blocks are recycled last in, first out
 * through free pages. Nothing goes back to the heap before empty or term. */
#ifndef NOX_POOL_H
#define NOX_POOL_H

#include "nox_base.h"
#include "nox_mutex.h"

typedef struct nox_pool_chunk {
    struct nox_pool_chunk *next;
    uint8_t *data; /* blocks_per_chunk * block_size bytes, zero-filled when made */
} nox_pool_chunk;

typedef struct nox_pool_page {
    struct nox_pool_page *previous;
    struct nox_pool_page *next;
    void **slots; /* blocks_per_chunk block addresses */
} nox_pool_page;

typedef struct nox_pool {
    int32_t no_lock;          /* set by the caller: one thread only, never lock */
    int32_t block_size;       /* set by the caller; 0 hands out nothing */
    int32_t blocks_per_chunk; /* set by the caller; below 1 becomes 16 */
    int32_t in_use;
    int32_t next_index;
    nox_pool_chunk *first_chunk;
    nox_pool_chunk *current_chunk;
    int32_t free_count;
    nox_pool_page *first_free_page;
    nox_pool_page *current_free_page;
    nox_mutex lock;
} nox_pool;

typedef void(NOX_CDECL *nox_pool_callback)(void *block);

NOX_BEGIN_DECLS

/* Zeroes the fields and creates the lock; the caller then sets block_size. */
NOX_EXPORT void NOX_API nox_pool_init(nox_pool *pool);
/* Frees every chunk and page and deletes the lock; needs init before reuse. */
NOX_EXPORT void NOX_API nox_pool_term(nox_pool *pool);
/* A block, or 0 for a null pool, a block size of 0 or exhausted memory. */
NOX_EXPORT void *NOX_API nox_pool_new(nox_pool *pool);
/* Pushes block on the free stack; a null pool sends it to nox_free. */
NOX_EXPORT void NOX_API nox_pool_free(nox_pool *pool, void *block);
/* Frees all memory; keeps block size, blocks per chunk and the no-lock flag. */
NOX_EXPORT void NOX_API nox_pool_empty(nox_pool *pool);
/* Forgets every block handed out, keeping the memory for reuse. */
NOX_EXPORT void NOX_API nox_pool_remove_all(nox_pool *pool);
/* Calls callback on every block of every chunk, then resets as remove_all. */
NOX_EXPORT void NOX_API nox_pool_free_all(nox_pool *pool, nox_pool_callback callback);

NOX_END_DECLS

#endif
