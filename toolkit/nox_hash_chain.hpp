// Chain mechanics shared by nox_hash, nox_hashd and nox_hashx (private to the
// toolkit's sources). A family supplies a traits type:
//   Node                     node type with next and value fields
//   Key                      key as the functions receive it, already checked
//   hash_of(key), hash_of(node)   the 32 bits the bucket mask applies to
//   matches(node, key)       true for the node of that key
//   store_key(node, key)     fills a fresh node's key; false when it cannot
//   release(node)            frees what the node owns besides itself
//   kOwnsNames               whether release does anything
#ifndef NOX_HASH_CHAIN_HPP
#define NOX_HASH_CHAIN_HPP

#include "nox_arrays.h"
#include "nox_hash.h"
#include "nox_memory.h"
#include "nox_pool.h"
#include "nox_pool_owned.h"

#include <climits>

namespace nox_hash_chain {

// A table holds four entries per bucket on average before it doubles.
constexpr int32_t kLoad = 4;
constexpr int32_t kFirstBuckets = 4;

template <class Node> Node **heads(const nox_hash *table)
{
    return reinterpret_cast<Node **>(table->buckets.table);
}

inline bool has_buckets(const nox_hash *table)
{
    return table && table->buckets.count > 0 && table->buckets.table;
}

inline uint32_t mask(const nox_hash *table)
{
    return static_cast<uint32_t>(table->buckets.count) - 1;
}

// Returns a block to a pool; without a pool the block is left alone, since it
// cannot be known to come from the toolkit heap.
inline void give_back(nox_pool *pool, void *block)
{
    if (pool && block)
        nox_pool_free(pool, block);
}

template <class T> void init(nox_hash *table, int32_t own_node_pool, int32_t own_element_pool)
{
    if (!table)
        return;
    nox_zero(table, sizeof(nox_hash));
    if (own_node_pool) {
        table->node_pool = nox_owned_pool_new(static_cast<int32_t>(sizeof(typename T::Node)));
        table->owns_node_pool = table->node_pool != nullptr;
    }
    if (own_element_pool) {
        table->element_pool = nox_owned_pool_new(0);
        table->owns_element_pool = table->element_pool != nullptr;
    }
}

template <class T> typename T::Node *lookup(const nox_hash *table, const typename T::Key &key)
{
    if (!has_buckets(table))
        return nullptr;
    typename T::Node *node = heads<typename T::Node>(table)[T::hash_of(key) & mask(table)];
    while (node && !T::matches(node, key))
        node = node->next;
    return node;
}

// Creates the first four buckets; false when the table cannot be had.
inline bool ensure_buckets(nox_hash *table)
{
    if (table->buckets.count > 0 && table->buckets.table)
        return true;
    nox_arrays_expand(&table->buckets, kFirstBuckets);
    if (!table->buckets.table || table->buckets.capacity < kFirstBuckets)
        return false;
    for (int32_t i = 0; i < kFirstBuckets; ++i)
        table->buckets.table[i] = 0;
    table->buckets.count = kFirstBuckets;
    return true;
}

// Doubles the buckets, splitting each old chain i in one pass into the nodes
// that stay in i and those that move to i + old count, both in their order.
// When the table cannot grow the old buckets stay (longer chains, still
// correct) and the next insertion tries again.
template <class T> void double_buckets(nox_hash *table)
{
    using Node = typename T::Node;
    const int32_t old_count = table->buckets.count;
    if (old_count > INT32_MAX / 2)
        return;
    nox_arrays_expand(&table->buckets, old_count * 2);
    if (table->buckets.capacity < old_count * 2)
        return;
    Node **head = heads<Node>(table);
    const uint32_t new_mask = static_cast<uint32_t>(old_count) * 2 - 1;
    for (int32_t i = 0; i < old_count; ++i) {
        Node *stay = nullptr, *move = nullptr;
        Node **stay_tail = &stay, **move_tail = &move;
        for (Node *node = head[i]; node; node = node->next) {
            if ((T::hash_of(node) & new_mask) == static_cast<uint32_t>(i)) {
                *stay_tail = node;
                stay_tail = &node->next;
            } else {
                *move_tail = node;
                move_tail = &node->next;
            }
        }
        *stay_tail = nullptr;
        *move_tail = nullptr;
        head[i] = stay;
        head[i + old_count] = move;
    }
    table->buckets.count = old_count * 2;
}

// The key's node, found or appended at the end of its chain; *created tells
// which. 0 when a missing node cannot be made: no bucket table, no node pool,
// a pool too small for a node, or no memory for the node or its key.
template <class T>
typename T::Node *find_or_create(nox_hash *table, const typename T::Key &key, bool *created)
{
    using Node = typename T::Node;
    *created = false;
    nox_pool *pool = table->node_pool;
    if (!pool || pool->block_size < static_cast<int32_t>(sizeof(Node)) || !ensure_buckets(table))
        return nullptr;
    Node **link = &heads<Node>(table)[T::hash_of(key) & mask(table)];
    for (; *link; link = &(*link)->next)
        if (T::matches(*link, key))
            return *link;
    Node *node = static_cast<Node *>(nox_pool_new(pool));
    if (!node)
        return nullptr;
    nox_zero(node, sizeof(Node));
    if (!T::store_key(node, key)) {
        nox_pool_free(pool, node);
        return nullptr;
    }
    *link = node;
    *created = true;
    if (++table->count >= kLoad * table->buckets.count)
        double_buckets<T>(table);
    return node;
}

template <class T>
uintptr_t set(nox_hash *table, const typename T::Key &key, nox_hash_callback constructor)
{
    bool created;
    typename T::Node *node = find_or_create<T>(table, key, &created);
    if (!node)
        return 0;
    if (created && table->element_pool) {
        void *block = nox_pool_new(table->element_pool);
        if (block) {
            node->value = reinterpret_cast<uintptr_t>(block);
            if (constructor)
                constructor(node->value);
        }
    }
    return node->value;
}

template <class T> int32_t insert(nox_hash *table, const typename T::Key &key, uintptr_t value)
{
    bool created;
    typename T::Node *node = find_or_create<T>(table, key, &created);
    if (!node || !created)
        return 0;
    node->value = value;
    return 1;
}

template <class T> uintptr_t update(nox_hash *table, const typename T::Key &key, uintptr_t value)
{
    typename T::Node *node = lookup<T>(table, key);
    if (!node)
        return 0;
    uintptr_t old = node->value;
    node->value = value;
    return old;
}

template <class T> uintptr_t get(const nox_hash *table, const typename T::Key &key)
{
    const typename T::Node *node = lookup<T>(table, key);
    return node ? node->value : 0;
}

template <class T> uintptr_t remove(nox_hash *table, const typename T::Key &key)
{
    using Node = typename T::Node;
    if (!has_buckets(table))
        return 0;
    Node **link = &heads<Node>(table)[T::hash_of(key) & mask(table)];
    while (*link && !T::matches(*link, key))
        link = &(*link)->next;
    Node *node = *link;
    if (!node)
        return 0;
    *link = node->next;
    uintptr_t value = node->value;
    T::release(node);
    give_back(table->node_pool, node);
    table->count--;
    return value;
}

template <class Node> uintptr_t get_next(const nox_hash *table, int32_t *bucket, Node **node)
{
    if (!table || !bucket || !node || *bucket >= table->buckets.count)
        return 0;
    // A negative bucket index cannot be walked from; end the walk so that
    // the caller's loop stops.
    if (*bucket < 0 || !table->buckets.table) {
        *bucket = table->buckets.count;
        *node = nullptr;
        return 0;
    }
    *node = *node ? (*node)->next : heads<Node>(table)[*bucket];
    if (*node)
        return (*node)->value;
    ++*bucket;
    return 0;
}

// The node itself, or for node 0 the first node of a bucket in 0 to
// capacity - 1; 0 if none.
template <class Node>
const Node *node_or_first(const nox_hash *table, int32_t bucket, const Node *node)
{
    if (!table)
        return nullptr;
    if (node)
        return node;
    if (!table->buckets.table || bucket < 0 || bucket >= table->buckets.capacity)
        return nullptr;
    return heads<Node>(table)[bucket];
}

// Visits every node once (the next link is read before the visit), then
// frees the bucket table and zeroes the counts.
template <class T, class Visit> void clear(nox_hash *table, Visit visit)
{
    using Node = typename T::Node;
    if (has_buckets(table)) {
        Node **head = heads<Node>(table);
        for (int32_t i = 0; i < table->buckets.count; ++i) {
            for (Node *node = head[i]; node;) {
                Node *next = node->next;
                visit(node);
                node = next;
            }
            head[i] = nullptr;
        }
    }
    nox_arrays_remove_all(&table->buckets);
    table->count = 0;
}

template <class T> void remove_all(nox_hash *table)
{
    if (!table)
        return;
    const bool owned = table->owns_node_pool && table->node_pool;
    // With an owned pool and nothing owned by the nodes, one reset suffices.
    if (owned && !T::kOwnsNames) {
        nox_arrays_remove_all(&table->buckets);
        table->count = 0;
    } else {
        clear<T>(table, [table, owned](typename T::Node *node) {
            T::release(node);
            if (!owned)
                give_back(table->node_pool, node);
        });
    }
    if (owned)
        nox_pool_remove_all(table->node_pool);
}

template <class T> int32_t free_all(nox_hash *table, nox_hash_callback destructor)
{
    if (!table)
        return 0;
    const bool owned_nodes = table->owns_node_pool && table->node_pool;
    const bool owned_elements = table->owns_element_pool && table->element_pool;
    clear<T>(table, [&](typename T::Node *node) {
        T::release(node);
        if (node->value) {
            if (destructor)
                destructor(node->value);
            // Only a shared element pool takes values back one by one; with
            // no pool the value is the caller's and is left alone.
            if (!owned_elements)
                give_back(table->element_pool, reinterpret_cast<void *>(node->value));
        }
        if (!owned_nodes)
            give_back(table->node_pool, node);
    });
    if (owned_nodes)
        nox_pool_remove_all(table->node_pool);
    if (owned_elements)
        nox_pool_remove_all(table->element_pool);
    return 0;
}

template <class T> void term(nox_hash *table)
{
    if (!table)
        return;
    remove_all<T>(table);
    nox_arrays_term(&table->buckets);
    if (table->owns_node_pool)
        nox_owned_pool_delete(table->node_pool);
    if (table->owns_element_pool)
        nox_owned_pool_delete(table->element_pool);
    // A terminated table is a zeroed record: a second term does nothing.
    nox_zero(table, sizeof(nox_hash));
}

} // namespace nox_hash_chain

#endif
