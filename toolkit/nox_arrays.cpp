// Arrays of caller-owned elements with an optional element pool and a
// caller-supplied order.
#include "nox_arrays.h"

#include "nox_memory.h"

#include <cstring>

// Shared with the other array families (defined in nox_array.cpp).
int32_t nox_array_grown_capacity(int32_t count, int32_t capacity, int32_t needed);
void *nox_array_regrow(void *table, size_t old_bytes, size_t new_bytes);
int32_t nox_array_halving_search(int32_t n, int32_t (*compare_at)(const void *, int32_t),
                                 const void *context, int32_t *index, int32_t *after);

namespace {

// nox_arrays_expand can fail without telling its caller, so success is judged by reading the
// capacity afterwards; every adding path goes through this check.
bool has_room_for(nox_arrays *arrays, int32_t needed)
{
    nox_arrays_expand(arrays, needed);
    return arrays->capacity >= needed;
}

// Bundles the array, key and comparison so the shared search, which passes back only an index, can
// compare one table slot against the key.
struct ElementKey {
    const nox_arrays *arrays;
    uintptr_t key;
    nox_arrays_compare compare;
};

// Keeps the nox_arrays_compare sign convention: negative when the element at index sorts before
// the key, 0 when equal.
int32_t compare_element(const void *context, int32_t index)
{
    const auto *key = static_cast<const ElementKey *>(context);
    return key->compare(key->arrays->table[index], key->key);
}

// Halving search of a non-empty array; see nox_array_halving_search.
int32_t search(const nox_arrays *arrays, uintptr_t key, nox_arrays_compare compare, int32_t *index,
               int32_t *after)
{
    // The context lives on the stack only for the duration of this one search call.
    ElementKey context = {arrays, key, compare};
    return nox_array_halving_search(arrays->count, compare_element, &context, index, after);
}

// Index of the element equal to key, -1 when none (or nothing to search).
int32_t index_of(const nox_arrays *arrays, uintptr_t key, nox_arrays_compare compare)
{
    // An empty table is never handed to search, so find, update and remove on an empty array
    // simply report nothing.
    if (!arrays || !compare || arrays->count <= 0)
        return -1;
    int32_t index = 0;
    int32_t after = 0;
    return search(arrays, key, compare, &index, &after) ? index : -1;
}

} // namespace

extern "C" {

void NOX_API nox_arrays_init(nox_arrays *arrays, int32_t own_pool)
{
    if (!arrays)
        return;
    // Zeroing leaves pool 0 and owns_pool 0, so without own_pool the caller must store a pool
    // before any _new call.
    memset(arrays, 0, sizeof(*arrays));
    if (!own_pool)
        return;
    arrays->pool = static_cast<nox_pool *>(nox_malloc(sizeof(nox_pool)));
    // A failed pool allocation is silent: the array stays usable with pool 0 and owns_pool 0.
    if (!arrays->pool)
        return;
    nox_pool_init(arrays->pool);
    // Set only after the pool exists, so term and free_all tear down only what init built.
    arrays->owns_pool = 1;
}

// Clears the record too, so a second term is harmless.
void NOX_API nox_arrays_term(nox_arrays *arrays)
{
    if (!arrays)
        return;
    nox_free(arrays->table);
    // A shared pool belongs to someone else and is left alone.
    if (arrays->owns_pool && arrays->pool) {
        nox_pool_term(arrays->pool);
        nox_free(arrays->pool);
    }
    memset(arrays, 0, sizeof(*arrays));
}

void NOX_API nox_arrays_expand(nox_arrays *arrays, int32_t needed)
{
    if (!arrays || arrays->capacity >= needed)
        return;
    // A result of 0 means no usable new size; the array keeps its old table and capacity.
    int32_t capacity = nox_array_grown_capacity(arrays->count, arrays->capacity, needed);
    if (!capacity)
        return;
    void *table = nox_array_regrow(arrays->table, sizeof(uintptr_t) * arrays->capacity,
                                   sizeof(uintptr_t) * capacity);
    // When regrowing fails the old table and capacity stay valid and in place.
    if (!table)
        return;
    arrays->table = static_cast<uintptr_t *>(table);
    arrays->capacity = capacity;
}

void NOX_API nox_arrays_append(nox_arrays *arrays, uintptr_t element)
{
    // With no room the element is dropped silently; callers can compare count before and after.
    if (!arrays || !has_room_for(arrays, arrays->count + 1))
        return;
    arrays->table[arrays->count++] = element;
}

// A pool that yields nothing stores nothing: no 0 element is ever appended.
uintptr_t NOX_API nox_arrays_append_new(nox_arrays *arrays, nox_arrays_callback constructor)
{
    if (!arrays || !has_room_for(arrays, arrays->count + 1))
        return 0;
    // Room is secured before the block is taken, so a full table never leaves a block taken from
    // the pool and not stored.
    auto block = reinterpret_cast<uintptr_t>(nox_pool_new(arrays->pool));
    if (!block)
        return 0;
    if (constructor)
        constructor(block);
    arrays->table[arrays->count++] = block;
    return block;
}

void NOX_API nox_arrays_append_array(nox_arrays *arrays, const nox_arrays *source)
{
    if (!arrays || !source)
        return;
    int32_t count = source->count; // fixed first: source may be arrays itself
    // One growth up front; if it falls short, each append retries and drops whatever still does
    // not fit.
    nox_arrays_expand(arrays, arrays->count + count);
    for (int32_t i = 0; i < count; ++i)
        nox_arrays_append(arrays, source->table[i]);
}

void NOX_API nox_arrays_insert_at(nox_arrays *arrays, int32_t index, uintptr_t element)
{
    if (!arrays || index < 0)
        return;
    // Any index from count upwards behaves as append, so the element lands at count, not at the
    // given index.
    if (index >= arrays->count) {
        nox_arrays_append(arrays, element);
        return;
    }
    if (!has_room_for(arrays, arrays->count + 1))
        return;
    // memmove because source and target overlap; with count 5 and index 2, slots 2 to 4 move to 3
    // to 5.
    memmove(&arrays->table[index + 1], &arrays->table[index],
            sizeof(uintptr_t) * (arrays->count - index));
    arrays->table[index] = element;
    arrays->count++;
}

int32_t NOX_API nox_arrays_insert(nox_arrays *arrays, uintptr_t element, nox_arrays_compare compare)
{
    if (!arrays)
        return 0;
    // Neither append nor insert_at reports success, so the count before is kept to tell whether
    // one was stored.
    int32_t before = arrays->count;
    if (!compare || before == 0) {
        nox_arrays_append(arrays, element);
    } else {
        int32_t index = 0;
        int32_t after = 0;
        // An equal element already stored means nothing is added and 0 is returned.
        if (search(arrays, element, compare, &index, &after))
            return 0;
        nox_arrays_insert_at(arrays, index, element);
    }
    // Also 0 when growth failed, not only for a duplicate.
    return arrays->count > before ? 1 : 0;
}

// A pool that yields nothing stores nothing and gives 0.
uintptr_t NOX_API nox_arrays_insert_new(nox_arrays *arrays, uintptr_t key,
                                        nox_arrays_callback constructor, nox_arrays_compare compare)
{
    if (!arrays)
        return 0;
    // Without a comparison or with an empty table the new block goes at the end.
    int32_t index = arrays->count;
    if (compare && arrays->count > 0) {
        int32_t after = 0;
        // The existing element is returned as is: no block is taken and constructor does not run.
        if (search(arrays, key, compare, &index, &after))
            return arrays->table[index];
    }
    // Room first, so that a block is never taken and then dropped.
    if (!has_room_for(arrays, arrays->count + 1))
        return 0;
    auto block = reinterpret_cast<uintptr_t>(nox_pool_new(arrays->pool));
    if (!block)
        return 0;
    if (constructor)
        constructor(block);
    // Capacity was secured above, so this insertion has room.
    nox_arrays_insert_at(arrays, index, block);
    return block;
}

uintptr_t NOX_API nox_arrays_update(nox_arrays *arrays, uintptr_t element,
                                    nox_arrays_compare compare)
{
    // The array never frees elements: the replaced one is handed back for the caller to dispose
    // of.
    int32_t index = index_of(arrays, element, compare);
    if (index < 0)
        return 0;
    uintptr_t old = arrays->table[index];
    arrays->table[index] = element;
    return old;
}

uintptr_t NOX_API nox_arrays_remove(nox_arrays *arrays, uintptr_t key, nox_arrays_compare compare)
{
    int32_t index = index_of(arrays, key, compare);
    // A stored 0 element and a missing key both yield 0.
    return index < 0 ? 0 : nox_arrays_remove_at(arrays, index);
}

uintptr_t NOX_API nox_arrays_find(const nox_arrays *arrays, uintptr_t key,
                                  nox_arrays_compare compare)
{
    int32_t index = index_of(arrays, key, compare);
    return index < 0 ? 0 : arrays->table[index];
}

uintptr_t NOX_API nox_arrays_bfind(const nox_arrays *arrays, uintptr_t key,
                                   nox_arrays_compare compare)
{
    if (!arrays || !compare || arrays->count <= 0)
        return 0;
    int32_t index = 0;
    int32_t after = 0;
    // The found/not-found result is not needed; index and after alone pick the element returned.
    search(arrays, key, compare, &index, &after);
    // Equal, or the first greater item the search met; when the key went
    // after every item examined, the last item.
    return after ? arrays->table[arrays->count - 1] : arrays->table[index];
}

uintptr_t NOX_API nox_arrays_set_at(nox_arrays *arrays, int32_t index, uintptr_t element)
{
    // Bounds are the capacity, not count, so slots past count can be read and written without
    // changing count.
    if (!arrays || index < 0 || index >= arrays->capacity)
        return 0;
    uintptr_t old = arrays->table[index];
    arrays->table[index] = element;
    return old;
}

uintptr_t NOX_API nox_arrays_get_at(const nox_arrays *arrays, int32_t index)
{
    if (!arrays || index < 0 || index >= arrays->capacity)
        return 0;
    return arrays->table[index];
}

uintptr_t NOX_API nox_arrays_get_first(const nox_arrays *arrays)
{
    return arrays && arrays->count > 0 ? arrays->table[0] : 0;
}

uintptr_t NOX_API nox_arrays_get_last(const nox_arrays *arrays)
{
    return arrays && arrays->count > 0 ? arrays->table[arrays->count - 1] : 0;
}

uintptr_t NOX_API nox_arrays_remove_at(nox_arrays *arrays, int32_t index)
{
    if (!arrays || index < 0 || index >= arrays->count)
        return 0;
    uintptr_t removed = arrays->table[index];
    // Moves count - index - 1 slots down one; with count 5 and index 1, slots 2 to 4 move to 1 to
    // 3.
    memmove(&arrays->table[index], &arrays->table[index + 1],
            sizeof(uintptr_t) * (arrays->count - index - 1));
    arrays->count--;
    // Clearing the vacated slot keeps get_at past count reading 0 there.
    arrays->table[arrays->count] = 0;
    return removed;
}

void NOX_API nox_arrays_remove_all(nox_arrays *arrays)
{
    if (!arrays)
        return;
    // Only the table goes; the pool and the elements are untouched.
    nox_free(arrays->table);
    arrays->table = nullptr;
    arrays->count = 0;
    arrays->capacity = 0;
}

int32_t NOX_API nox_arrays_free_all(nox_arrays *arrays, nox_arrays_callback destructor)
{
    if (!arrays)
        return 0;
    for (int32_t i = 0; i < arrays->count; ++i) {
        uintptr_t element = arrays->table[i];
        // Zero slots hold no element, so neither destructor nor pool sees them.
        if (!element)
            continue;
        if (destructor)
            destructor(element);
        // An owned pool is not freed block by block; it is reset in one step after the loop.
        if (!arrays->owns_pool)
            nox_pool_free(arrays->pool, reinterpret_cast<void *>(element));
    }
    // The table is freed only after every element has been visited.
    nox_arrays_remove_all(arrays);
    if (arrays->owns_pool && arrays->pool)
        nox_pool_remove_all(arrays->pool);
    return 0;
}

void NOX_API nox_arrays_swap(nox_arrays *arrays, nox_arrays *other)
{
    if (!arrays || !other)
        return;
    // Shallow exchange: table, pool and owns_pool all change hands, so each record then terminates
    // what it now holds.
    nox_arrays kept = *arrays;
    *arrays = *other;
    *other = kept;
}

} // extern "C"
