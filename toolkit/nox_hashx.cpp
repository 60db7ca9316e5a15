// nox_hashx: chained hash table with non-zero 64-bit keys; the low 32 bits are
// the hash. The chain mechanics live in nox_hash_chain.hpp.
#include "nox_hashx.h"

#include "nox_hash_chain.hpp"

namespace {

// Only the low 32 bits pick the bucket, so keys that differ only in their high bits share a chain:
// 0x100000005 and 5 both go to bucket 5 & mask.
struct KeyTraits {
    using Node = nox_hashx_node;
    using Key = uint64_t;
    static constexpr bool kOwnsNames = false;

    // Truncation keeps the low 32 bits; the node's hash_of must agree so that doubling sends each
    // node where lookup will search.
    static uint32_t hash_of(Key key) { return static_cast<uint32_t>(key); }
    static uint32_t hash_of(const Node *node) { return static_cast<uint32_t>(node->key); }
    // Compares all 64 bits, so keys sharing a bucket are still told apart.
    static bool matches(const Node *node, Key key) { return node->key == key; }
    static bool store_key(Node *node, Key key)
    {
        node->key = key;
        return true;
    }
    static void release(Node *) {}
};

namespace chain = nox_hash_chain;

} // namespace

extern "C" {

void NOX_API nox_hashx_init(nox_hashx *hashx, int32_t own_node_pool, int32_t own_element_pool)
{
    chain::init<KeyTraits>(hashx, own_node_pool, own_element_pool);
}

void NOX_API nox_hashx_term(nox_hashx *hashx)
{
    chain::term<KeyTraits>(hashx);
}

uintptr_t NOX_API nox_hashx_set(nox_hashx *hashx, uint64_t key, nox_hash_callback constructor)
{
    // Only key 0 is refused: 0x100000000 is accepted, though its low bits are 0 and it lands in
    // bucket 0.
    if (!hashx || !key)
        return 0;
    return chain::set<KeyTraits>(hashx, key, constructor);
}

int32_t NOX_API nox_hashx_insert(nox_hashx *hashx, uint64_t key, uintptr_t value)
{
    if (!hashx || !key)
        return 0;
    return chain::insert<KeyTraits>(hashx, key, value);
}

uintptr_t NOX_API nox_hashx_update(nox_hashx *hashx, uint64_t key, uintptr_t value)
{
    if (!hashx || !key)
        return 0;
    return chain::update<KeyTraits>(hashx, key, value);
}

uintptr_t NOX_API nox_hashx_get(const nox_hashx *hashx, uint64_t key)
{
    if (!hashx || !key)
        return 0;
    return chain::get<KeyTraits>(hashx, key);
}

int32_t NOX_API nox_hashx_find(const nox_hashx *hashx, uint64_t key)
{
    if (!hashx || !key)
        return 0;
    return chain::lookup<KeyTraits>(hashx, key) != nullptr;
}

uintptr_t NOX_API nox_hashx_remove(nox_hashx *hashx, uint64_t key)
{
    if (!hashx || !key)
        return 0;
    return chain::remove<KeyTraits>(hashx, key);
}

uintptr_t NOX_API nox_hashx_get_next(const nox_hashx *hashx, int32_t *bucket, nox_hashx_node **node)
{
    return chain::get_next(hashx, bucket, node);
}

uint64_t NOX_API nox_hashx_get_key(const nox_hashx *hashx, int32_t bucket,
                                   const nox_hashx_node *node)
{
    const nox_hashx_node *found = chain::node_or_first(hashx, bucket, node);
    // Returns the full 64-bit key, never only the hash bits.
    return found ? found->key : 0;
}

void NOX_API nox_hashx_remove_all(nox_hashx *hashx)
{
    // Nodes own nothing, so an owned node pool is reset without walking the chains.
    chain::remove_all<KeyTraits>(hashx);
}

int32_t NOX_API nox_hashx_free_all(nox_hashx *hashx, nox_hash_callback destructor)
{
    // Walks every node so each non-zero value reaches destructor and a shared element pool.
    return chain::free_all<KeyTraits>(hashx, destructor);
}

} // extern "C"
