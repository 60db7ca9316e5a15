/* Internal: pools that a container allocates and owns itself. Not exported. */
#ifndef NOX_POOL_OWNED_H
#define NOX_POOL_OWNED_H

#include "nox_memory.h"
#include "nox_pool.h"

/* A pool on the toolkit heap with the given block size, or 0. */
static inline nox_pool *nox_owned_pool_new(int32_t block_size)
{
    nox_pool *pool = (nox_pool *)nox_malloc(sizeof(nox_pool));
    if (!pool)
        return 0;
    nox_zero(pool, sizeof(nox_pool));
    nox_pool_init(pool);
    pool->block_size = block_size;
    return pool;
}

/* Ends and frees a pool made by nox_owned_pool_new; 0 is ignored. */
static inline void nox_owned_pool_delete(nox_pool *pool)
{
    if (!pool)
        return;
    nox_pool_term(pool);
    nox_free(pool);
}

#endif
