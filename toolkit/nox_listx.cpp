// nox_listx: values filed under keys in a power-of-two table of bucket
// chains, doubled when the buckets average 1024 nodes, read round-robin.
#include "nox_listx.h"

#include "nox_memory.h"
#include "nox_pool_owned.h"

// Pool primitives shared with nox_list (defined in nox_list.cpp).
namespace nox_list_internal {
} // namespace nox_list_internal

namespace {

constexpr int32_t kFirstBucketCount = 4;
constexpr int64_t kNodesPerBucket = 1024;

int32_t bucket_count(const nox_listx *listx)
{
    return listx->buckets.table ? listx->buckets.count : 0;
}

nox_listx_node *bucket_head(const nox_listx *listx, int32_t bucket)
{
    return reinterpret_cast<nox_listx_node *>(listx->buckets.table[bucket]);
}

void set_bucket_head(nox_listx *listx, int32_t bucket, nox_listx_node *node)
{
    listx->buckets.table[bucket] = reinterpret_cast<uintptr_t>(node);
}

// A chain being rebuilt in order: first and last node.
struct Chain {
    nox_listx_node *first = nullptr;
    nox_listx_node *last = nullptr;

    void append(nox_listx_node *node)
    {
        node->next = nullptr;
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
    }
};

void append_to_bucket(nox_listx *listx, int32_t bucket, nox_listx_node *node)
{
    nox_listx_node *last = bucket_head(listx, bucket);
    if (!last) {
        set_bucket_head(listx, bucket, node);
        return;
    }
    while (last->next)
        last = last->next;
    last->next = node;
}

// Doubles the table and splits every old bucket i between i and
// i + old count, both keeping their order. When the table cannot grow the
// old one is kept as it is (still correct, only longer chains); the
// doubling is tried again at the next add.
void double_buckets(nox_listx *listx)
{
    const int32_t old_count = listx->buckets.count;
    if (old_count > INT32_MAX / 2)
        return;
    nox_arrays_expand(&listx->buckets, old_count * 2);
    if (listx->buckets.capacity < old_count * 2)
        return;
    listx->buckets.count = old_count * 2;
    const uint32_t mask = static_cast<uint32_t>(old_count * 2 - 1);
    for (int32_t i = 0; i < old_count; ++i) {
        Chain stay, move;
        for (nox_listx_node *node = bucket_head(listx, i); node;) {
            nox_listx_node *next = node->next;
            if (static_cast<int32_t>(node->key & mask) == i)
                stay.append(node);
            else
                move.append(node);
            node = next;
        }
        set_bucket_head(listx, i, stay.first);
        set_bucket_head(listx, i + old_count, move.first);
    }
}

// Calls visit(node) on every chain node; the node may be given back inside.
template <class Visit> void for_each_node(nox_listx *listx, Visit visit)
{
    const int32_t count = bucket_count(listx);
    for (int32_t bucket = 0; bucket < count && bucket < listx->buckets.capacity; ++bucket) {
        for (nox_listx_node *node = bucket_head(listx, bucket); node;) {
            nox_listx_node *next = node->next;
            visit(node);
            node = next;
        }
    }
}

void give_back_node(nox_listx *listx, nox_listx_node *node)
{
    if (listx->node_pool)
        nox_pool_free(listx->node_pool, node);
}

void forget_nodes(nox_listx *listx)
{
    if (listx->owns_node_pool)
        nox_pool_remove_all(listx->node_pool);
    nox_arrays_remove_all(&listx->buckets);
    listx->element_count = 0;
}

} // namespace

extern "C" {

void NOX_API nox_listx_init(nox_listx *listx, int32_t own_node_pool, int32_t own_element_pool)
{
    if (!listx)
        return;
    nox_zero(listx, sizeof(nox_listx));
    if (own_node_pool) {
        listx->node_pool = nox_owned_pool_new(sizeof(nox_listx_node));
        listx->owns_node_pool = listx->node_pool != nullptr;
    }
    if (own_element_pool) {
        listx->element_pool = nox_owned_pool_new(0);
        listx->owns_element_pool = listx->element_pool != nullptr;
    }
}

void NOX_API nox_listx_term(nox_listx *listx)
{
    if (!listx)
        return;
    nox_listx_remove_all(listx);
    nox_arrays_term(&listx->buckets);
    if (listx->owns_node_pool) {
        nox_owned_pool_delete(listx->node_pool);
        listx->node_pool = nullptr;
        listx->owns_node_pool = 0;
    }
    if (listx->owns_element_pool) {
        nox_owned_pool_delete(listx->element_pool);
        listx->element_pool = nullptr;
        listx->owns_element_pool = 0;
    }
}

nox_listx_node *NOX_API nox_listx_add_tail(nox_listx *listx, uint32_t key, uintptr_t value)
{
    if (!listx || key == 0 || !listx->node_pool)
        return nullptr;
    if (bucket_count(listx) == 0) {
        nox_arrays_expand(&listx->buckets, kFirstBucketCount);
        if (!listx->buckets.table || listx->buckets.capacity < kFirstBucketCount)
            return nullptr;
        listx->buckets.count = kFirstBucketCount;
    }
    nox_listx_node *node = static_cast<nox_listx_node *>(nox_pool_new(listx->node_pool));
    if (!node)
        return nullptr;
    node->next = nullptr;
    node->key = key;
    node->value = value;
    const uint32_t mask = static_cast<uint32_t>(listx->buckets.count - 1);
    append_to_bucket(listx, static_cast<int32_t>(key & mask), node);
    listx->element_count++;
    if (listx->element_count >= kNodesPerBucket * listx->buckets.count)
        double_buckets(listx);
    return node;
}

uintptr_t NOX_API nox_listx_add_tail_new(nox_listx *listx, uint32_t key,
                                         nox_listx_callback constructor)
{
    nox_listx_node *node = nox_listx_add_tail(listx, key, 0);
    if (!node)
        return 0;
    uintptr_t block = reinterpret_cast<uintptr_t>(nox_pool_new(listx->element_pool));
    if (block && constructor)
        constructor(block);
    node->value = block;
    return block;
}

uintptr_t NOX_API nox_listx_get_next(nox_listx *listx, nox_listx_compare compare)
{
    if (!listx)
        return 0;
    const int32_t count = bucket_count(listx);
    // A cursor left outside the table (the table was cleared or shrank
    // through remove_all) starts over at bucket 0 instead of running on
    // past the bucket count for ever.
    if (listx->cursor < 0 || listx->cursor >= count) {
        listx->cursor = 0;
        if (count == 0)
            return 0;
    }
    uintptr_t chosen = 0;
    if (listx->cursor < listx->buckets.capacity) {
        // Zero values (nodes whose element pool gave nothing) are never
        // chosen nor handed to the comparison.
        for (nox_listx_node *node = bucket_head(listx, listx->cursor); node; node = node->next) {
            if (node->value == 0)
                continue;
            if (chosen == 0 || (compare && compare(chosen, node->value) < 0))
                chosen = node->value;
        }
    }
    if (++listx->cursor >= count)
        listx->cursor = 0;
    return chosen;
}

void NOX_API nox_listx_remove_all(nox_listx *listx)
{
    if (!listx)
        return;
    if (!listx->owns_node_pool)
        for_each_node(listx, [listx](nox_listx_node *node) { give_back_node(listx, node); });
    forget_nodes(listx);
}

void NOX_API nox_listx_free_all(nox_listx *listx, nox_listx_callback destructor)
{
    if (!listx)
        return;
    for_each_node(listx, [listx, destructor](nox_listx_node *node) {
        if (node->value) {
            if (destructor)
                destructor(node->value);
            if (!listx->owns_element_pool)
                nox_pool_free(listx->element_pool, reinterpret_cast<void *>(node->value));
        }
        if (!listx->owns_node_pool)
            give_back_node(listx, node);
    });
    if (listx->owns_element_pool)
        nox_pool_remove_all(listx->element_pool);
    forget_nodes(listx);
}

} // extern "C"
