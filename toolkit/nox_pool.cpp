// Fixed-size block pool: chunks of blocks handed out in order, returned
// blocks kept on a LIFO free stack made of pages of slot arrays.
#include "nox_pool.h"

#include "nox_memory.h"

#include <cstring>

namespace {

// Holds the pool's lock for the guard's lifetime unless no_lock is set, so each early return below
// still releases it.
struct PoolLock {
    explicit PoolLock(nox_pool *pool) : pool_(pool)
    {
        if (!pool_->no_lock)
            nox_mutex_lock(&pool_->lock);
    }
    ~PoolLock()
    {
        if (!pool_->no_lock)
            nox_mutex_unlock(&pool_->lock);
    }
    nox_pool *pool_;
};

// A zero-filled heap block of count * size bytes, or 0 on overflow or exhaustion.
void *zeroed_block(size_t count, size_t size)
{
    // Refuses a product that would wrap size_t; for example 16 blocks of 8192 bytes pass and ask
    // for 131072 bytes.
    if (size && count > SIZE_MAX / size)
        return nullptr;
    void *block = nox_malloc(count * size);
    return block ? nox_zero(block, count * size) : nullptr;
}

nox_pool_chunk *new_chunk(const nox_pool *pool)
{
    nox_pool_chunk *chunk = static_cast<nox_pool_chunk *>(nox_malloc(sizeof(nox_pool_chunk)));
    if (!chunk)
        return nullptr;
    chunk->next = nullptr;
    chunk->data = static_cast<uint8_t *>(zeroed_block(static_cast<size_t>(pool->blocks_per_chunk),
                                                      static_cast<size_t>(pool->block_size)));
    if (!chunk->data) {
        nox_free(chunk);
        return nullptr;
    }
    return chunk;
}

nox_pool_page *new_page(const nox_pool *pool)
{
    nox_pool_page *page = static_cast<nox_pool_page *>(nox_malloc(sizeof(nox_pool_page)));
    if (!page)
        return nullptr;
    page->previous = page->next = nullptr;
    // Each free page has as many slots as a chunk has blocks, so one page can record a whole
    // chunk's worth of returned blocks.
    page->slots = static_cast<void **>(
        zeroed_block(static_cast<size_t>(pool->blocks_per_chunk), sizeof(void *)));
    if (!page->slots) {
        nox_free(page);
        return nullptr;
    }
    return page;
}

// Walks both lists from their heads, so chunks and pages kept after a reset are freed too; the
// head pointers are left for the caller.
void free_memory(nox_pool *pool)
{
    for (nox_pool_chunk *chunk = pool->first_chunk; chunk;) {
        nox_pool_chunk *next = chunk->next;
        nox_free(chunk->data);
        nox_free(chunk);
        chunk = next;
    }
    for (nox_pool_page *page = pool->first_free_page; page;) {
        nox_pool_page *next = page->next;
        nox_free(page->slots);
        nox_free(page);
        page = next;
    }
}

// Leaves both lists linked: with the current pointers cleared, the next allocation restarts at the
// first chunk and the next free at the first free page.
void reset(nox_pool *pool)
{
    pool->next_index = 0;
    pool->current_chunk = nullptr;
    pool->free_count = 0;
    pool->current_free_page = nullptr;
    pool->in_use = 0;
}

// Pops the top of the free stack; 0 when the stack is empty.
void *pop_free_block(nox_pool *pool)
{
    nox_pool_page *page = pool->current_free_page;
    if (!page)
        return nullptr;
    // The current page is empty: step back to the previous page, which is full; with 16 blocks per
    // chunk the pop then takes its slot 15.
    if (pool->free_count == 0) {
        if (!page->previous) {
            // Clearing the page makes the next free re-enter at first_free_page with free_count 0.
            pool->current_free_page = nullptr;
            return nullptr;
        }
        pool->current_free_page = page->previous;
        pool->free_count = pool->blocks_per_chunk;
    }
    pool->free_count--;
    return pool->current_free_page->slots[pool->free_count];
}

// Next never-used block, entering or making a chunk as needed; 0 on exhaustion.
void *fresh_block(nox_pool *pool)
{
    // A null current chunk, as after reset, re-enters the chunk list at its head with next_index
    // 0.
    if (!pool->current_chunk)
        pool->current_chunk = pool->first_chunk;
    if (!pool->current_chunk) {
        nox_pool_chunk *chunk = new_chunk(pool);
        if (!chunk)
            return nullptr;
        pool->first_chunk = pool->current_chunk = chunk;
        pool->next_index = 0;
    } else if (pool->next_index >= pool->blocks_per_chunk) {
        nox_pool_chunk *next = pool->current_chunk->next;
        if (!next) {
            next = new_chunk(pool);
            if (!next)
                return nullptr;
            pool->current_chunk->next = next;
        }
        pool->current_chunk = next;
        pool->next_index = 0;
    }
    // Blocks sit back to back; with 32-byte blocks, index 3 starts at byte 96 of the chunk.
    void *block = pool->current_chunk->data +
                  static_cast<size_t>(pool->block_size) * static_cast<size_t>(pool->next_index);
    pool->next_index++;
    return block;
}

} // namespace

extern "C" {

void NOX_API nox_pool_init(nox_pool *pool)
{
    if (!pool)
        return;
    // Zeroes every field up to the lock, the last member, then creates the lock.
    memset(pool, 0, offsetof(nox_pool, lock));
    nox_mutex_init(&pool->lock);
}

void NOX_API nox_pool_term(nox_pool *pool)
{
    if (!pool)
        return;
    // Locks even when no_lock is set, and leaves the freed pointers in the fields.
    nox_mutex_lock(&pool->lock);
    free_memory(pool);
    nox_mutex_unlock(&pool->lock);
    nox_mutex_term(&pool->lock);
}

void *NOX_API nox_pool_new(nox_pool *pool)
{
    if (!pool)
        return nullptr;
    PoolLock guard(pool);
    if (pool->block_size <= 0)
        return nullptr;
    // Chunks and pages are sized from this value when made and indexed with it later, so it must
    // not change once memory exists.
    if (pool->blocks_per_chunk < 1)
        pool->blocks_per_chunk = 16;
    // Returned blocks are handed out again before any untouched chunk space.
    void *block = pop_free_block(pool);
    if (!block)
        block = fresh_block(pool);
    if (block)
        pool->in_use++;
    return block;
}

void NOX_API nox_pool_free(nox_pool *pool, void *block)
{
    if (!pool) {
        nox_free(block);
        return;
    }
    if (!block)
        return;
    PoolLock guard(pool);
    if (pool->blocks_per_chunk < 1)
        pool->blocks_per_chunk = 16;
    if (!pool->current_free_page)
        pool->current_free_page = pool->first_free_page;
    if (!pool->current_free_page) {
        nox_pool_page *page = new_page(pool);
        // Without a page the block cannot be remembered; it is simply lost
        // to the pool (it cannot go to the heap: it lies inside a chunk).
        if (!page)
            return;
        pool->first_free_page = pool->current_free_page = page;
        pool->free_count = 0;
    } else if (pool->free_count >= pool->blocks_per_chunk) {
        nox_pool_page *next = pool->current_free_page->next;
        if (!next) {
            next = new_page(pool);
            if (!next)
                return;
            next->previous = pool->current_free_page;
            pool->current_free_page->next = next;
        }
        pool->current_free_page = next;
        pool->free_count = 0;
    }
    pool->current_free_page->slots[pool->free_count++] = block;
    pool->in_use--;
}

void NOX_API nox_pool_empty(nox_pool *pool)
{
    if (!pool)
        return;
    PoolLock guard(pool);
    // Freeing everything and clearing both heads leaves a pool that works again without init.
    free_memory(pool);
    reset(pool);
    pool->first_chunk = nullptr;
    pool->first_free_page = nullptr;
}

void NOX_API nox_pool_remove_all(nox_pool *pool)
{
    if (!pool)
        return;
    PoolLock guard(pool);
    if (pool->block_size > 0)
        reset(pool);
}

void NOX_API nox_pool_free_all(nox_pool *pool, nox_pool_callback callback)
{
    if (!pool)
        return;
    PoolLock guard(pool);
    if (pool->block_size <= 0)
        return;
    if (callback) {
        // Visits every block of every chunk, including ones never handed out or already freed.
        for (nox_pool_chunk *chunk = pool->first_chunk; chunk; chunk = chunk->next)
            for (int32_t i = 0; i < pool->blocks_per_chunk; ++i)
                callback(chunk->data +
                         static_cast<size_t>(pool->block_size) * static_cast<size_t>(i));
    }
    reset(pool);
}

} // extern "C"
