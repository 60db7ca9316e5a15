// nox_hashd: chained hash table with non-zero 32-bit keys; the key is its own
// hash. The chain mechanics live in nox_hash_chain.hpp.
#include "nox_hashd.h"

#include "nox_hash_chain.hpp"

#include <cstddef>

// nox_hash_get_key and nox_hashd_get_key read the same node field.
static_assert(offsetof(nox_hash_node, hash) == offsetof(nox_hashd_node, key),
              "the key is the second field of every node");

namespace {

// The key is its own hash, so the bucket is the key's low bits: with 8 buckets key 13 goes to
// bucket 13 & 7 = 5, and consecutive keys fill consecutive buckets.
struct KeyTraits {
    using Node = nox_hashd_node;
    using Key = uint32_t;
    // False, so remove_all with an owned node pool resets the pool without walking the chains.
    static constexpr bool kOwnsNames = false;

    static uint32_t hash_of(Key key) { return key; }
    static uint32_t hash_of(const Node *node) { return node->key; }
    static bool matches(const Node *node, Key key) { return node->key == key; }
    // Cannot fail: the node holds no allocated data.
    static bool store_key(Node *node, Key key)
    {
        node->key = key;
        return true;
    }
    // Nothing to free; the node itself goes back to its pool in the chain code.
    static void release(Node *) {}
};

namespace chain = nox_hash_chain;

} // namespace

extern "C" {

void NOX_API nox_hashd_init(nox_hashd *hashd, int32_t own_node_pool, int32_t own_element_pool)
{
    chain::init<KeyTraits>(hashd, own_node_pool, own_element_pool);
}

void NOX_API nox_hashd_term(nox_hashd *hashd)
{
    chain::term<KeyTraits>(hashd);
}

uintptr_t NOX_API nox_hashd_set(nox_hashd *hashd, uint32_t key, nox_hash_callback constructor)
{
    // Key 0 is refused here and by every key function below, so a stored key is never 0 and
    // nox_hashd_get_key's 0 means no node.
    if (!hashd || !key)
        return 0;
    return chain::set<KeyTraits>(hashd, key, constructor);
}

int32_t NOX_API nox_hashd_insert(nox_hashd *hashd, uint32_t key, uintptr_t value)
{
    if (!hashd || !key)
        return 0;
    return chain::insert<KeyTraits>(hashd, key, value);
}

uintptr_t NOX_API nox_hashd_update(nox_hashd *hashd, uint32_t key, uintptr_t value)
{
    if (!hashd || !key)
        return 0;
    return chain::update<KeyTraits>(hashd, key, value);
}

uintptr_t NOX_API nox_hashd_get(const nox_hashd *hashd, uint32_t key)
{
    if (!hashd || !key)
        return 0;
    return chain::get<KeyTraits>(hashd, key);
}

int32_t NOX_API nox_hashd_find(const nox_hashd *hashd, uint32_t key)
{
    if (!hashd || !key)
        return 0;
    // Gives 1 or 0 from whether a node was found.
    return chain::lookup<KeyTraits>(hashd, key) != nullptr;
}

uintptr_t NOX_API nox_hashd_remove(nox_hashd *hashd, uint32_t key)
{
    if (!hashd || !key)
        return 0;
    return chain::remove<KeyTraits>(hashd, key);
}

uintptr_t NOX_API nox_hashd_get_next(const nox_hashd *hashd, int32_t *bucket, nox_hashd_node **node)
{
    return chain::get_next(hashd, bucket, node);
}

uint32_t NOX_API nox_hashd_get_key(const nox_hashd *hashd, int32_t bucket,
                                   const nox_hashd_node *node)
{
    const nox_hashd_node *found = chain::node_or_first(hashd, bucket, node);
    // A non-null node is returned as it is, whatever the bucket.
    return found ? found->key : 0;
}

void NOX_API nox_hashd_remove_all(nox_hashd *hashd)
{
    // An owned node pool is reset in one step; otherwise every node is returned to the shared
    // pool.
    chain::remove_all<KeyTraits>(hashd);
}

int32_t NOX_API nox_hashd_free_all(nox_hashd *hashd, nox_hash_callback destructor)
{
    // Still walks every node, since each non-zero value must reach destructor and a shared element
    // pool.
    return chain::free_all<KeyTraits>(hashd, destructor);
}

} // extern "C"
