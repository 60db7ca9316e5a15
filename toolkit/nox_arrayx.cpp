// Keyed FIFO queues: a sorted table of entries, each queue a chain of pool
// blocks of 16 values.
#include "nox_arrayx.h"

#include "nox_memory.h"

#include <cstring>

// Shared with the other array families (defined in nox_array.cpp).
int32_t nox_array_grown_capacity(int32_t count, int32_t capacity, int32_t needed);
void *nox_array_regrow(void *table, size_t old_bytes, size_t new_bytes);
int32_t nox_array_halving_search(int32_t n, int32_t (*compare_at)(const void *, int32_t),
                                 const void *context, int32_t *index, int32_t *after);

namespace {

struct KeySearch {
    const nox_arrayx *arrayx;
    int32_t key;
};

// Order by the sign of the wrapped 32-bit difference entry key - key.
int32_t compare_key(const void *context, int32_t index)
{
    const auto *search = static_cast<const KeySearch *>(context);
    return static_cast<int32_t>(static_cast<uint32_t>(search->arrayx->table[index].key) -
                                static_cast<uint32_t>(search->key));
}

// The entry with the key, made in key order when missing; 0 when the table
// cannot grow.
nox_arrayx_entry *entry_for(nox_arrayx *arrayx, int32_t key)
{
    int32_t index = 0;
    if (arrayx->entry_count > 0) {
        KeySearch search = {arrayx, key};
        int32_t after = 0;
        if (nox_array_halving_search(arrayx->entry_count, compare_key, &search, &index, &after))
            return &arrayx->table[index];
    }
    nox_arrayx_expand(arrayx, arrayx->entry_count + 1);
    if (arrayx->capacity <= arrayx->entry_count)
        return nullptr;
    memmove(&arrayx->table[index + 1], &arrayx->table[index],
            sizeof(nox_arrayx_entry) * (arrayx->entry_count - index));
    memset(&arrayx->table[index], 0, sizeof(nox_arrayx_entry));
    arrayx->table[index].key = key;
    // The first entry of an empty table leaves the cursor at 0.
    if (arrayx->entry_count > 0 && index <= arrayx->cursor)
        arrayx->cursor++;
    arrayx->entry_count++;
    return &arrayx->table[index];
}

bool push_value(nox_arrayx *arrayx, nox_arrayx_entry *entry, int32_t value)
{
    if (!entry->last_block || entry->fill >= NOX_ARRAYX_BLOCK_VALUES) {
        auto *block = static_cast<nox_arrayx_block *>(nox_pool_new(arrayx->pool));
        if (!block)
            return false;
        memset(block, 0, sizeof(*block));
        if (entry->last_block)
            entry->last_block->next = block;
        else
            entry->first_block = block;
        entry->last_block = block;
        entry->fill = 0;
    }
    entry->last_block->values[entry->fill++] = value;
    arrayx->value_count++;
    return true;
}

// Moves whole blocks, oldest first, into output until it holds at least
// wanted values. A block whose values the output cannot take stays queued.
int32_t drain(nox_arrayx *arrayx, nox_arrayx_entry *entry, int32_t wanted, nox_arrayd *output)
{
    nox_arrayd_expand(output, wanted);
    int32_t delivered = 0;
    while (nox_arrayx_block *block = entry->first_block) {
        int32_t values = block == entry->last_block ? entry->fill : NOX_ARRAYX_BLOCK_VALUES;
        nox_arrayd_expand(output, output->count + values);
        if (output->capacity < output->count + values)
            break;
        for (int32_t i = 0; i < values; ++i)
            nox_arrayd_append(output, block->values[i]);
        delivered += values;
        entry->first_block = block->next;
        if (!entry->first_block) {
            entry->last_block = nullptr;
            entry->fill = 0;
        }
        nox_pool_free(arrayx->pool, block);
        if (output->count >= wanted)
            break;
    }
    arrayx->value_count -= delivered;
    return delivered;
}

void free_blocks(nox_arrayx *arrayx, nox_arrayx_entry *entry)
{
    for (nox_arrayx_block *block = entry->first_block; block;) {
        nox_arrayx_block *next = block->next;
        nox_pool_free(arrayx->pool, block);
        block = next;
    }
    entry->first_block = entry->last_block = nullptr;
}

// Removes entry index; the cursor keeps naming the entry it named, and
// steps back (from 0 to the last entry) when that entry is the one removed.
void remove_entry(nox_arrayx *arrayx, int32_t index)
{
    free_blocks(arrayx, &arrayx->table[index]);
    memmove(&arrayx->table[index], &arrayx->table[index + 1],
            sizeof(nox_arrayx_entry) * (arrayx->entry_count - index - 1));
    arrayx->entry_count--;
    memset(&arrayx->table[arrayx->entry_count], 0, sizeof(nox_arrayx_entry));
    if (index <= arrayx->cursor) {
        arrayx->cursor--;
        if (arrayx->cursor < 0)
            arrayx->cursor = arrayx->entry_count > 0 ? arrayx->entry_count - 1 : 0;
    }
}

// After the last entry has gone the table and an owned pool's memory go too.
void release_when_empty(nox_arrayx *arrayx)
{
    if (arrayx->entry_count > 0)
        return;
    nox_free(arrayx->table);
    arrayx->table = nullptr;
    arrayx->capacity = 0;
    arrayx->value_count = 0;
    arrayx->cursor = 0;
    if (arrayx->owns_pool && arrayx->pool)
        nox_pool_empty(arrayx->pool);
}

// Drains the entry chosen by pick until one delivers values; entries found
// empty are removed. advance moves the cursor on after each entry.
int32_t remove_values(nox_arrayx *arrayx, int32_t wanted, nox_arrayd *output, bool advance)
{
    if (!arrayx || !output)
        return 0;
    int32_t delivered = 0;
    while (arrayx->entry_count > 0) {
        if (arrayx->cursor < 0 || arrayx->cursor >= arrayx->entry_count)
            arrayx->cursor = 0;
        int32_t index = advance ? arrayx->cursor : arrayx->entry_count - 1;
        nox_arrayx_entry *entry = &arrayx->table[index];
        delivered = drain(arrayx, entry, wanted, output);
        bool emptied = !entry->first_block;
        if (emptied)
            remove_entry(arrayx, index);
        if (advance && arrayx->entry_count > 0)
            arrayx->cursor = (arrayx->cursor + 1) % arrayx->entry_count;
        // A queue the output had no room for ends the round as well.
        if (delivered > 0 || !emptied)
            break;
    }
    release_when_empty(arrayx);
    return delivered;
}

} // namespace

extern "C" {

void NOX_API nox_arrayx_init(nox_arrayx *arrayx, int32_t own_pool)
{
    if (!arrayx)
        return;
    memset(arrayx, 0, sizeof(*arrayx));
    if (!own_pool)
        return;
    arrayx->pool = static_cast<nox_pool *>(nox_malloc(sizeof(nox_pool)));
    if (!arrayx->pool)
        return;
    nox_pool_init(arrayx->pool);
    arrayx->pool->block_size = static_cast<int32_t>(sizeof(nox_arrayx_block));
    arrayx->owns_pool = 1;
}

void NOX_API nox_arrayx_term(nox_arrayx *arrayx)
{
    if (!arrayx)
        return;
    nox_arrayx_remove_all(arrayx);
    if (arrayx->owns_pool && arrayx->pool) {
        nox_pool_term(arrayx->pool);
        nox_free(arrayx->pool);
    }
    arrayx->pool = nullptr;
    arrayx->owns_pool = 0;
}

void NOX_API nox_arrayx_expand(nox_arrayx *arrayx, int32_t needed)
{
    if (!arrayx || arrayx->capacity >= needed)
        return;
    int32_t capacity = nox_array_grown_capacity(arrayx->entry_count, arrayx->capacity, needed);
    if (!capacity)
        return;
    void *table = nox_array_regrow(arrayx->table, sizeof(nox_arrayx_entry) * arrayx->capacity,
                                   sizeof(nox_arrayx_entry) * capacity);
    if (!table)
        return;
    arrayx->table = static_cast<nox_arrayx_entry *>(table);
    arrayx->capacity = capacity;
}

int32_t NOX_API nox_arrayx_insert(nox_arrayx *arrayx, int32_t key, int32_t value)
{
    if (!arrayx)
        return 0;
    nox_arrayx_entry *entry = entry_for(arrayx, key);
    return entry && push_value(arrayx, entry, value) ? 1 : 0;
}

int32_t NOX_API nox_arrayx_remove_next(nox_arrayx *arrayx, int32_t wanted, nox_arrayd *output)
{
    return remove_values(arrayx, wanted, output, true);
}

int32_t NOX_API nox_arrayx_remove_tail(nox_arrayx *arrayx, int32_t wanted, nox_arrayd *output)
{
    return remove_values(arrayx, wanted, output, false);
}

void NOX_API nox_arrayx_remove_all(nox_arrayx *arrayx)
{
    if (!arrayx)
        return;
    if (arrayx->owns_pool && arrayx->pool)
        nox_pool_remove_all(arrayx->pool);
    else
        for (int32_t i = 0; i < arrayx->entry_count; ++i)
            free_blocks(arrayx, &arrayx->table[i]);
    nox_free(arrayx->table);
    arrayx->table = nullptr;
    arrayx->cursor = 0;
    arrayx->entry_count = 0;
    arrayx->capacity = 0;
    arrayx->value_count = 0;
}

} // extern "C"
